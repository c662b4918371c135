/*
 * Keeps the variables in one vector whose positions are what selector indexes refer to, and
 * searches it linearly. set, rename and remove keep the names unique, which to_json relies on when
 * it appends members without a lookup. from_json refills the vector in the order of the record's
 * members, so the order survives saving and loading.
 */
#include "model/ModelVariables.h"

#include <algorithm>

namespace model {

// The pointer leads into the vector, so a later set, rename or remove may invalidate it.
const Variable *ModelVariables::find(const std::string &name) const
{
    auto it = std::find_if(variables_.begin(), variables_.end(),
                           [&name](const Variable &variable) { return variable.name == name; });
    return it != variables_.end() ? &*it : nullptr;
}

const Variable *ModelVariables::at_selector_index(long long index) const
{
    if (index < 1 || index > static_cast<long long>(variables_.size()))
        return nullptr;
    // Selector item 0 is the empty one: with three variables, index 3 is element 2, and index 4
    // was turned away above.
    return &variables_[static_cast<std::size_t>(index - 1)];
}

void ModelVariables::set(const std::string &name, double default_value)
{
    for (Variable &variable : variables_) {
        if (variable.name == name) {
            variable.default_value = default_value;
            return;
        }
    }
    variables_.push_back({name, default_value});
}

bool ModelVariables::rename(const std::string &from, const std::string &to)
{
    const Variable *found = find(from);
    if (found == nullptr)
        return false;
    // Copied first, because the removals below invalidate `found`.
    const double value = found->default_value;
    remove(from);
    // Drops a variable that already has the new name: in a, b, c, renaming a to c leaves b, c,
    // with c holding a's default. Renaming to the same name only moves the variable to the end.
    remove(to);
    variables_.push_back({to, value});
    return true;
}

bool ModelVariables::remove(const std::string &name)
{
    const auto removed = std::erase_if(variables_, [&name](const Variable &variable) { return variable.name == name; });
    return removed > 0;
}

nlohmann::ordered_json ModelVariables::to_json() const
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // Names are unique: each member is appended to the members as the vector they are (the
    // map's own operator[] looks every key up first, which makes a long list quadratic).
    auto &members = record.get_ref<nlohmann::ordered_json::object_t &>();
    auto &in_order = static_cast<nlohmann::ordered_json::object_t::Container &>(members);
    in_order.reserve(variables_.size());
    for (const Variable &variable : variables_)
        in_order.emplace_back(variable.name,
                              nlohmann::ordered_json{{"name", variable.name}, {"default", variable.default_value}});
    return record;
}

Format::Result<ModelVariables> ModelVariables::from_json(const nlohmann::ordered_json &record)
{
    if (!record.is_object())
        return Format::Failure{QStringLiteral("model_options is not an object")};
    ModelVariables variables;
    for (const auto &[name, entry] : record.items()) {
        if (!entry.is_object() || !entry.contains("default") || !entry.at("default").is_number())
            return Format::Failure{QStringLiteral("variable \"%1\" has no numeric default").arg(QString::fromStdString(name))};
        // A whole number is accepted too: 3 is kept as 3.0. A later bad entry discards the whole
        // list, as `variables` is returned only after the loop.
        variables.variables_.push_back({name, entry.at("default").get<double>()});
    }
    return variables;
}

} // namespace model
