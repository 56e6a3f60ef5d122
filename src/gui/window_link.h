// The worker's only way to the window: calls queued to run later on the window's thread, in
// the order they were posted, and dropped once the window has gone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace quorvane {

class QuorvaneApp;

class WindowLink : public std::enable_shared_from_this<WindowLink> {
 public:
  explicit WindowLink(QuorvaneApp* window) : window_(window) {}

  // Queues call; safe from any thread. Does nothing once the window is detached, and a call
  // already queued is dropped when it comes up after that.
  void post(std::function<void(QuorvaneApp&)> call);

  // The window is going away; called on the window's thread.
  void detach();

  bool attached() const;

 private:
  mutable std::mutex mutex_;
  QuorvaneApp* window_;
};

}  // namespace quorvane
