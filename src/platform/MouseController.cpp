/*
 * Passes pointer calls to the backend and remembers the held button and the last target, without
 * holding its lock during a backend call. press and release update the record after the backend
 * call returns, so a call that throws leaves the record as it was.
 */
#include "platform/MouseController.h"

namespace platform {

MouseController::MouseController(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

PointF MouseController::position() { return backend_->pointer_position(); }

void MouseController::move(PointF to)
{
    {
        // Recorded before the move: a look at the pointer made meanwhile, from another
        // thread, may already find it there.
        std::lock_guard lock(mutex_);
        last_put_ = to;
    }
    backend_->move_pointer(to, held_button());
}

void MouseController::press(Button button)
{
    backend_->button_down(button);
    std::lock_guard lock(mutex_);
    held_ = button;
}

void MouseController::release(Button button)
{
    backend_->button_up(button);
    std::lock_guard lock(mutex_);
    // After press(Left), release(Right) leaves Left recorded as held.
    if (held_ == button)
        held_.reset();
}

void MouseController::click(Button button, int count) { backend_->click(button, count); }

void MouseController::scroll(int dx, int dy) { backend_->scroll(dx, dy); }

std::optional<Button> MouseController::held_button() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

std::optional<PointF> MouseController::last_put() const
{
    std::lock_guard lock(mutex_);
    return last_put_;
}

void MouseController::release_all()
{
    // held_button() has given the lock back before release() takes it; the mutex is not recursive.
    if (const std::optional<Button> button = held_button())
        release(*button);
}

} // namespace platform
