// Objects kept per thread for reuse: match blocks, compressor state, scratch buffers.
//
// They are not C++ thread_local objects with destructors. Where threads are POSIX threads
// emulated on Windows (MinGW's winpthreads with emulated thread storage), a thread's
// thread_local storage is freed when its thread function returns, before the runtime runs the
// destructors of the objects in it: such a destructor then works on freed memory and the
// process faults as the thread ends. Here each object lives on the heap; the system's own
// per-thread slot owns it and destroys it when the thread ends, and a plain thread_local
// pointer, which needs no destructor, finds it quickly.
#pragma once

#include <memory>

#include "core/platform.h"

namespace quorvane {

// This thread's object of type T, made with T's default constructor on the thread's first
// call and destroyed when the thread ends. Uses that must not share one object name a Tag
// type of their own.
template <typename T, typename Tag = T>
T& per_thread() {
  thread_local T* cached = nullptr;
  if (cached) return *cached;
  static platform::ThreadSlot slot([](void* p) { delete static_cast<T*>(p); });
  auto made = std::make_unique<T>();
  slot.set(made.get());
  cached = made.release();
  return *cached;
}

}  // namespace quorvane
