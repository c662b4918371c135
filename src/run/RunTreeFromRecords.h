#pragma once

#include "model/Node.h"
#include "run/RunTree.h"

namespace run {

// The run tree of the whole model that holds `node`: per module its id, shown title, type,
// the values a run reads (a pending record's panel values over the record's own), its
// picture and its children in order; the root's variables.
RunTree run_tree_from_records(const Node &node);

} // namespace run
