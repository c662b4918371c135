#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// A key that a key name stands for: its X keysym and the modifier it is, if any.
struct NamedKey {
    std::uint32_t keysym = 0;
    Modifiers modifier = NoModifier;
};

// The key of a name of the hot-key list ("alt", "cmd_r", "f5", "media_next", ...).
// Names that stand for no key ("insert", "menu", "num_lock", "pause", "print_screen",
// "scroll_lock", the empty name) and unknown names give nothing.
std::optional<NamedKey> key_for_name(std::string_view name);

} // namespace platform
