#include "gui/window_link.h"

#include "gui/quorvane_app.h"

namespace quorvane {

void WindowLink::post(std::function<void(QuorvaneApp&)> call) {
  // Held while queuing, so the window cannot be destroyed between the check and the queuing.
  std::lock_guard lock(mutex_);
  if (window_ == nullptr) return;
  window_->CallAfter([self = shared_from_this(), call = std::move(call)] {
    QuorvaneApp* window = nullptr;
    {
      std::lock_guard inner(self->mutex_);
      window = self->window_;
    }
    if (window != nullptr) call(*window);
  });
}

void WindowLink::detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
}

bool WindowLink::attached() const {
  std::lock_guard lock(mutex_);
  return window_ != nullptr;
}

}  // namespace quorvane
