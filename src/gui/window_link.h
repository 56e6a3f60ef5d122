// The worker's only way to the window: calls queued to run later on the window's thread, in
// the order they were posted, and dropped once the window has gone.
//
// A run over thousands of small folders reports tens of texts a second per folder; queuing each
// as an event of its own would flood the event loop, so that a click or a close request waited
// behind all of them. Texts and gauge values therefore wait in the link's own queue, and one
// event at a time drains it: consecutive texts reach the log view as one append, consecutive
// gauge values as the last of them. Only the first drain after a quiet spell is a queued call;
// each drain then asks the window for the next one a little later, by a timer of the toolkit's
// own event loop, so the window handles its input and repaints between drains however fast the
// worker reports. (Queued calls alone would not do: wxWidgets runs every queued call before it
// returns to the toolkit, so a worker that keeps queuing starves the window of its input.) What
// the window shows at the end is the same as if every call had run on its own, in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvane {

class QuorvaneApp;

class WindowLink : public std::enable_shared_from_this<WindowLink> {
 public:
  // How long one drain runs at most, and the pause before the next one.
  static constexpr std::chrono::milliseconds kDrainSlice{40};
  static constexpr std::chrono::milliseconds kDrainPause{15};

  explicit WindowLink(QuorvaneApp* window) : window_(window) {}

  // Queue a call, a text for the log view (UTF-8) or the gauge's value and range; safe from any
  // thread. Nothing is queued once the window is detached, and what is still queued then is
  // dropped.
  void post(std::function<void(QuorvaneApp&)> call);
  void post_text(std::string text);
  void post_gauge(std::size_t value, std::size_t maximum);

  // Shows what is queued; called on the window's thread, first as a queued call, then by the
  // window's timer (QuorvaneApp::schedule_link_drain) until the queue stays empty.
  void drain();

  // The window is going away; called on the window's thread.
  void detach();

  bool attached() const;

 private:
  struct Item {
    enum class Kind { kCall, kText, kGauge } kind;
    std::function<void(QuorvaneApp&)> call;
    std::string text;
    std::size_t value = 0;
    std::size_t maximum = 0;
  };

  void enqueue(Item item);

  mutable std::mutex mutex_;
  QuorvaneApp* window_;
  std::deque<Item> queue_;
  bool drain_queued_ = false;  // a drain is queued or timed; the worker need not queue one
};

}  // namespace quorvane
