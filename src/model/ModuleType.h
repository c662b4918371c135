#pragma once

#include <optional>

// The nine module types, in the order of the type selector: a type's value is the index
// that records save under `type_combo`. Behaviour is decided on this enum, never on the
// text a selector shows.
namespace model {

enum class ModuleType {
    Image = 0,
    Coordinates = 1,
    DragnDrop = 2,
    Repeat = 3,
    BreakRepeat = 4,
    Keyboard = 5,
    Sleep = 6,
    Goto = 7,
    VariablesActions = 8,
};

inline constexpr int module_type_count = 9;

inline constexpr int module_type_index(ModuleType type) { return static_cast<int>(type); }

// The type saved at `index`, or none for an index outside the type list.
inline constexpr std::optional<ModuleType> module_type_from_index(long long index)
{
    if (index < 0 || index >= module_type_count)
        return std::nullopt;
    return static_cast<ModuleType>(index);
}

} // namespace model
