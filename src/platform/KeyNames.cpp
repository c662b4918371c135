/*
 * Turns a key name into an X keysym and the modifier flag that key counts as, by a linear search
 * through one constant table. KeyboardController hands the keysym to the backend and adds the flag
 * to the modifiers it tracks, so both values of a row matter.
 */
#include "platform/KeyNames.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace platform {

namespace {

struct Row {
    std::string_view name;
    std::uint32_t keysym;
    Modifiers modifier;
};

// The row count is part of the type. A row added without raising 46 does not compile; a count that
// is too high leaves rows with an empty name and keysym 0, and the empty name would then find a
// key. Names that give no side share the left key: "ctrl" and "ctrl_l" both give XK_Control_L.
constexpr std::array<Row, 46> kRows{{
    {"alt", XK_Alt_L, AltModifier},
    {"alt_l", XK_Alt_L, AltModifier},
    {"alt_r", XK_Alt_R, AltModifier},
    {"alt_gr", XK_ISO_Level3_Shift, AltModifier},
    {"backspace", XK_BackSpace, NoModifier},
    {"caps_lock", XK_Caps_Lock, NoModifier},
    {"cmd", XK_Super_L, SuperModifier},
    {"cmd_l", XK_Super_L, SuperModifier},
    {"cmd_r", XK_Super_R, SuperModifier},
    {"ctrl", XK_Control_L, ControlModifier},
    {"ctrl_l", XK_Control_L, ControlModifier},
    {"ctrl_r", XK_Control_R, ControlModifier},
    {"delete", XK_Delete, NoModifier},
    {"down", XK_Down, NoModifier},
    {"end", XK_End, NoModifier},
    {"enter", XK_Return, NoModifier},
    {"esc", XK_Escape, NoModifier},
    {"f1", XK_F1, NoModifier},
    {"f2", XK_F2, NoModifier},
    {"f3", XK_F3, NoModifier},
    {"f4", XK_F4, NoModifier},
    {"f5", XK_F5, NoModifier},
    {"f6", XK_F6, NoModifier},
    {"f7", XK_F7, NoModifier},
    {"f8", XK_F8, NoModifier},
    {"f9", XK_F9, NoModifier},
    {"f10", XK_F10, NoModifier},
    {"f11", XK_F11, NoModifier},
    {"f12", XK_F12, NoModifier},
    {"home", XK_Home, NoModifier},
    {"left", XK_Left, NoModifier},
    {"page_down", XK_Page_Down, NoModifier},
    {"page_up", XK_Page_Up, NoModifier},
    {"right", XK_Right, NoModifier},
    {"shift", XK_Shift_L, ShiftModifier},
    {"shift_l", XK_Shift_L, ShiftModifier},
    {"shift_r", XK_Shift_R, ShiftModifier},
    {"space", XK_space, NoModifier},
    {"tab", XK_Tab, NoModifier},
    {"up", XK_Up, NoModifier},
    {"media_play_pause", XF86XK_AudioPlay, NoModifier},
    {"media_volume_mute", XF86XK_AudioMute, NoModifier},
    {"media_volume_down", XF86XK_AudioLowerVolume, NoModifier},
    {"media_volume_up", XF86XK_AudioRaiseVolume, NoModifier},
    {"media_previous", XF86XK_AudioPrev, NoModifier},
    {"media_next", XF86XK_AudioNext, NoModifier},
}};

} // namespace

std::optional<NamedKey> key_for_name(std::string_view name)
{
    for (const Row &row : kRows) {
        // The comparison is exact and case-sensitive, so "F5" finds nothing where "f5" does.
        if (row.name == name)
            return NamedKey{row.keysym, row.modifier};
    }
    return std::nullopt;
}

} // namespace platform
