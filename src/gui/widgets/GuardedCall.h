#pragma once

#include <exception>
#include <iostream>
#include <utility>

// Runs `action` and keeps any exception from going further: code called from the Qt event
// loop or from a thread body must not let one escape. The error goes to standard error,
// prefixed with `where`. Returns false when `action` threw.
template <typename Action>
bool guarded_call(const char *where, Action &&action) noexcept
{
    try {
        std::forward<Action>(action)();
        return true;
    } catch (const std::exception &error) {
        std::cerr << "Error in " << where << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Error in " << where << ": unknown error" << std::endl;
    }
    return false;
}
