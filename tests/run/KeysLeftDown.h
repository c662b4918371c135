#pragma once

#include "platform/FakeBackend.h"

#include <cstdint>
#include <map>
#include <vector>

namespace run_fixture {

// The keys of the event log that went down more often than they came up.
inline std::vector<std::uint32_t> keys_left_down(const platform::FakeBackend &backend)
{
    std::map<std::uint32_t, int> balance;
    for (const platform::FakeBackend::Event &event : backend.events()) {
        if (event.kind == platform::FakeBackend::Kind::KeyDown)
            ++balance[event.keysym];
        else if (event.kind == platform::FakeBackend::Kind::KeyUp)
            --balance[event.keysym];
    }
    std::vector<std::uint32_t> down;
    for (const auto &[keysym, count] : balance) {
        if (count > 0)
            down.push_back(keysym);
    }
    return down;
}

} // namespace run_fixture
