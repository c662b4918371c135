#pragma once

#include "model/ModuleType.h"

#include <QString>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The copy of a model that a run walks. The GUI thread makes it when the run starts; from
// then on only the run thread reads it, except for the stop flags, which the GUI thread may
// set at any time (Cancel). Nothing in it points back to a window, a node or a widget.
namespace run {

struct RunModule
{
    RunModule() = default;
    RunModule(const RunModule &) = delete;
    RunModule &operator=(const RunModule &) = delete;

    int id = 0;
    // The title as the module's title bar shows it.
    QString title;
    // None when the module has no type (it then only runs its children).
    std::optional<model::ModuleType> type;
    // The module's option values by option name: combo boxes as indexes, numbers, booleans
    // and texts, as the module's record holds them. A name that is missing takes its
    // default when the run reads it.
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    // The module's template picture; empty when it has none.
    QString image_path;

    RunModule *parent = nullptr;
    // In canvas order (left to right): the order the run walks them.
    std::vector<std::unique_ptr<RunModule>> children;

    // Asks the module to end its run at its next stop check. On the root: the request to
    // stop the whole run (Cancel).
    std::atomic<bool> stop_running{false};
    // Asks the module to run again once its current pass has ended.
    std::atomic<bool> force_rerun{false};

    // Appends a child and returns it.
    RunModule &add_child(std::unique_ptr<RunModule> child);
    bool is_root() const { return parent == nullptr; }
};

struct RunTree
{
    // The whole model, whichever module the run starts on.
    std::unique_ptr<RunModule> root;
    // The model's variables as saved: name -> {"name", "default"}, in their order.
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();

    // The first module in pre-order (a module before its children) whose id is `id`; none
    // when no module has it.
    RunModule *find(long long id) const;
    // The name of the variable that a variable selector's index designates: index 1 is the
    // first variable. None for 0, a negative index or one past the last variable.
    std::optional<std::string> variable_at(long long index) const;
};

} // namespace run
