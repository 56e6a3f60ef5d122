// The names of the staging files that exist at this moment, for the platform layer's interrupt
// handling: a signal handler (POSIX) or console control handler (Windows) removes them before
// the process ends, so no staging file outlives an interrupt.
//
// Such a handler may only read memory without locks and call the system, so the names sit in
// fixed slots of fixed size; a name is complete before its slot is marked used, and the handler
// reads marked slots only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace quorvane {

template <typename Char, std::size_t kMaxName>
class StagingNames {
 public:
  struct Slot {
    std::atomic<bool> used{false};
    Char name[kMaxName];
  };

  // Registers a staging file's name for the guard's lifetime. It is registered before the
  // file is created and released after it is gone, so the name never exists unregistered.
  // Should every slot be taken, by as many concurrent writes, or the name be too long, the
  // file goes unregistered.
  class Guard {
   public:
    Guard(StagingNames& names, const std::basic_string<Char>& name) {
      if (name.size() >= kMaxName) return;
      const std::lock_guard<std::mutex> lock(names.mutex_);
      for (Slot& s : names.slots_) {
        if (s.used.load(std::memory_order_relaxed)) continue;
        std::memcpy(s.name, name.c_str(), (name.size() + 1) * sizeof(Char));
        s.used.store(true, std::memory_order_release);
        slot_ = &s;
        return;
      }
    }
    ~Guard() {
      if (slot_) slot_->used.store(false, std::memory_order_release);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Slot* slot_ = nullptr;
  };

  // Calls remove with each registered name; safe in a signal or control handler.
  template <typename Remove>
  void remove_all(Remove remove) {
    for (Slot& s : slots_)
      if (s.used.load(std::memory_order_acquire)) remove(s.name);
  }

 private:
  Slot slots_[16];
  std::mutex mutex_;
};

}  // namespace quorvane
