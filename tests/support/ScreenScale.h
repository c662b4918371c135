#pragma once

#include "Common.h"
#include "platform/ScreenInfo.h"

#include <optional>

namespace test_support {

// Takes the screen's scale factor as the program's, as start-up does before any model
// exists; false when the screen gives none.
inline bool take_screen_scale()
{
    const std::optional<double> factor = platform::scale_factor();
    if (!factor.has_value())
        return false;
    Common::set_scale_factor(*factor);
    return true;
}

} // namespace test_support
