#pragma once

#include "format/Result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace model {

// One variable of a model: its name and the value it has when a run starts.
struct Variable
{
    std::string name;
    double default_value = 0.0;
};

// The model's variables, in their order. The order belongs to the model: variable selectors
// list an empty item and then the names in this order, and records store the selector's
// index, not the name. A new variable goes to the end, a change of default keeps its
// place, a rename moves it to the end, a deletion closes the gap. Names compare exactly.
class ModelVariables
{
public:
    const std::vector<Variable> &list() const { return variables_; }
    bool empty() const { return variables_.empty(); }
    std::size_t size() const { return variables_.size(); }

    // The variable named `name`, or none.
    const Variable *find(const std::string &name) const;
    // The variable a selector index designates: k >= 1 the k-th in order; 0, -1 or an
    // index past the end designate none.
    const Variable *at_selector_index(long long index) const;

    // Adds `name` at the end, or changes the default of an existing `name` in its place.
    void set(const std::string &name, double default_value);
    // Renames a variable; it moves to the end with its default. False when `from` does not
    // exist; renaming onto an existing name replaces that variable.
    bool rename(const std::string &from, const std::string &to);
    // Deletes a variable; false when there is none of that name.
    bool remove(const std::string &name);

    // The record as saved: one member per variable in order, keyed by the name, holding
    // {"name": name, "default": default} with the default always a double.
    nlohmann::ordered_json to_json() const;
    // The variables of a saved record: an object whose every member is an object with a
    // numeric "default" ("name" is not read: the key is the name). Anything else fails with
    // a short reason.
    static Format::Result<ModelVariables> from_json(const nlohmann::ordered_json &record);

private:
    std::vector<Variable> variables_;
};

} // namespace model
