#include "gui/window_link.h"

#include <optional>
#include <utility>

#include "gui/quorvane_app.h"
#include "gui/wx_text.h"

namespace quorvane {

namespace {

// A text that rewrites the view's last line (a carriage return but no line feed) cannot be
// joined with its neighbours; any other texts appended one after another give the same view as
// their concatenation appended once.
bool rewrites_last_line(const std::string& text) {
  return text.find('\r') != std::string::npos && text.find('\n') == std::string::npos;
}

}  // namespace

void WindowLink::post(std::function<void(QuorvaneApp&)> call) {
  Item item{Item::Kind::kCall, std::move(call), {}, 0, 0};
  enqueue(std::move(item));
}

void WindowLink::post_text(std::string text) {
  if (text.empty()) return;  // the view would not change
  enqueue(Item{Item::Kind::kText, {}, std::move(text), 0, 0});
}

void WindowLink::post_gauge(std::size_t value, std::size_t maximum) {
  enqueue(Item{Item::Kind::kGauge, {}, {}, value, maximum});
}

void WindowLink::enqueue(Item item) {
  // Held while queuing, so the window cannot be destroyed between the check and the queuing.
  std::lock_guard lock(mutex_);
  if (window_ == nullptr) return;
  queue_.push_back(std::move(item));
  if (drain_queued_) return;
  drain_queued_ = true;
  window_->CallAfter([self = shared_from_this()] { self->drain(); });
}

void WindowLink::drain() {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + kDrainSlice;
  QuorvaneApp* window = nullptr;
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    window = window_;
    batch.swap(queue_);
    if (window == nullptr || batch.empty()) {
      // Quiet: the next text the worker queues starts a drain again.
      drain_queued_ = false;
      return;
    }
  }

  std::string text;                                          // joined texts not yet shown
  std::optional<std::pair<std::size_t, std::size_t>> gauge;  // the last gauge value not yet set
  auto show = [&] {
    if (!text.empty()) window->append_log(to_wx(text));
    text.clear();
    if (gauge) window->set_progress(gauge->first, gauge->second);
    gauge.reset();
  };
  bool detached = false;
  while (!batch.empty() && Clock::now() < until) {
    Item item = std::move(batch.front());
    batch.pop_front();
    if (item.kind == Item::Kind::kText) {
      if (rewrites_last_line(item.text)) {
        show();
        window->append_log(to_wx(item.text));
      } else {
        text += item.text;
      }
    } else if (item.kind == Item::Kind::kGauge) {
      gauge.emplace(item.value, item.maximum);
    } else {
      show();
      item.call(*window);
      // The call may have ended with the window going away.
      std::lock_guard lock(mutex_);
      if (window_ == nullptr) {
        detached = true;
        break;
      }
    }
  }
  if (!detached) show();

  std::lock_guard lock(mutex_);
  if (window_ == nullptr) {
    drain_queued_ = false;
    return;
  }
  // What this slice left goes ahead of what was queued meanwhile; the next drain comes after a
  // pause in which the window handles its own events.
  while (!batch.empty()) {
    queue_.push_front(std::move(batch.back()));
    batch.pop_back();
  }
  window_->schedule_link_drain(kDrainPause);
}

void WindowLink::detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  queue_.clear();
}

bool WindowLink::attached() const {
  std::lock_guard lock(mutex_);
  return window_ != nullptr;
}

}  // namespace quorvane
