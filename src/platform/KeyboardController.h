#pragma once

#include "platform/KeyNames.h"
#include "platform/Platform.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {

// The keyboard as a running model drives it: named keys pressed and released, and
// characters typed. Keeps the modifiers its own presses hold (they accompany every
// later key event) and the keys it holds, so that they can all be let go at once.
class KeyboardController {
public:
    explicit KeyboardController(std::shared_ptr<Backend> backend);

    // A name without a key does nothing.
    void key_down(std::string_view name);
    void key_up(std::string_view name);
    // Presses and releases the key of one character.
    void press_char(char32_t ch);
    // As press_char, except that line feed and carriage return are the enter key and
    // a tab is the tab key.
    void type_char(char32_t ch);

    Modifiers held_modifiers() const;
    // Releases every key that key_down pressed and no key_up released, newest first,
    // and undoes temporary changes to the keyboard map. Each release is tried even when
    // one before it fails; a key whose release fails stays held (with its modifier), and
    // the call then throws PlatformError naming the first failure.
    void release_all();

private:
    void tap_named(std::string_view name);

    std::shared_ptr<Backend> backend_;
    mutable std::mutex mutex_;
    Modifiers modifiers_ = NoModifier;
    std::vector<NamedKey> held_keys_;
};

} // namespace platform
