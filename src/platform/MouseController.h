#pragma once

#include "platform/Platform.h"

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// The pointer as a running model drives it. Remembers the button its own press put
// down until its own release lets it go; while one is held, moves are drags.
class MouseController {
public:
    explicit MouseController(std::shared_ptr<Backend> backend);

    PointF position();
    void move(PointF to);
    void press(Button button);
    void release(Button button);
    void click(Button button, int count);
    void scroll(int dx, int dy);

    std::optional<Button> held_button() const;
    // Where this controller's last move sent the pointer; none before its first move.
    std::optional<PointF> last_put() const;
    // Lets go of the button this controller holds, if any. When the display refuses the
    // release, the button stays held and PlatformError is thrown.
    void release_all();

private:
    std::shared_ptr<Backend> backend_;
    mutable std::mutex mutex_;
    std::optional<Button> held_;
    std::optional<PointF> last_put_;
};

} // namespace platform
