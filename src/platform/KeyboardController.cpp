/*
 * Turns key names and characters into backend key events while keeping a record of what is down.
 * key_down and key_up change the record under the lock, then post the event with the lock
 * released, passing the modifiers as they stood under it. Characters go to the backend's tap_char
 * with the current modifiers, apart from those type_char sends as named keys. release_all takes
 * the whole record, posts the releases and puts back what was refused.
 */
#include "platform/KeyboardController.h"

#include "platform/KeyNames.h"

#include <algorithm>
#include <exception>
#include <string>

namespace platform {

KeyboardController::KeyboardController(std::shared_ptr<Backend> backend)
    : backend_(std::move(backend))
{
}

void KeyboardController::key_down(std::string_view name)
{
    const std::optional<NamedKey> key = key_for_name(name);
    if (!key)
        return;
    Modifiers held;
    {
        std::lock_guard lock(mutex_);
        modifiers_ |= key->modifier;
        // Recorded before the event is posted, so release_all also covers a key whose press threw.
        // A key pressed twice is stored twice.
        held_keys_.push_back(*key);
        held = modifiers_;
    }
    backend_->key_down(key->keysym, held);
}

void KeyboardController::key_up(std::string_view name)
{
    const std::optional<NamedKey> key = key_for_name(name);
    if (!key)
        return;
    Modifiers held;
    {
        std::lock_guard lock(mutex_);
        modifiers_ &= ~key->modifier;
        // Searched from the newest press; one release removes one entry of a key pressed twice.
        auto it = std::find_if(held_keys_.rbegin(), held_keys_.rend(),
                               [&key](const NamedKey &held_key) { return held_key.keysym == key->keysym; });
        // A reverse iterator's base() lies one past its element, hence std::next before it.
        if (it != held_keys_.rend())
            held_keys_.erase(std::next(it).base());
        held = modifiers_;
    }
    backend_->key_up(key->keysym, held);
}

void KeyboardController::press_char(char32_t ch)
{
    backend_->tap_char(ch, held_modifiers());
}

void KeyboardController::tap_named(std::string_view name)
{
    key_down(name);
    key_up(name);
}

void KeyboardController::type_char(char32_t ch)
{
    if (ch == U'\n' || ch == U'\r')
        tap_named("enter");
    else if (ch == U'\t')
        tap_named("tab");
    else
        press_char(ch);
}

Modifiers KeyboardController::held_modifiers() const
{
    std::lock_guard lock(mutex_);
    return modifiers_;
}

void KeyboardController::release_all()
{
    std::vector<NamedKey> keys;
    {
        std::lock_guard lock(mutex_);
        keys.swap(held_keys_);
        modifiers_ = NoModifier;
    }
    // Every key is tried; those the display refused stay held, in their order, for a
    // later call to retry.
    std::vector<NamedKey> kept;
    std::string reason;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        try {
            backend_->key_up(it->keysym, NoModifier);
        } catch (const std::exception &error) {
            // The loop runs from newest to oldest, so inserting at the front restores the order of
            // pressing: with a, b, c held and c and a refused, kept becomes c, then a, c.
            kept.insert(kept.begin(), *it);
            if (reason.empty())
                reason = error.what();
        }
    }
    try {
        backend_->restore_keymap();
    } catch (const std::exception &error) {
        if (reason.empty())
            reason = error.what();
    }
    if (!kept.empty()) {
        // Keys that another thread pressed meanwhile stay behind the kept ones, and their flags
        // stay set.
        std::lock_guard lock(mutex_);
        held_keys_.insert(held_keys_.begin(), kept.begin(), kept.end());
        for (const NamedKey &key : held_keys_)
            modifiers_ |= key.modifier;
    }
    if (!reason.empty())
        throw PlatformError("cannot let go of every key (" + std::to_string(kept.size())
                            + " still held): " + reason);
}

} // namespace platform
