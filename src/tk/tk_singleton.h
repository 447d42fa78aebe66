// tk_singleton<T>: one process-wide instance of T.
//
// T derives from tk_singleton<T>; constructing a T registers it as the
// instance, destroying it clears the registration. A second instance, or
// access while none exists, is an internal error (tk_mail_assertion). exists() never throws, so
// code that may legitimately run without the object (tracing, for one) tests it first.
//
// The instance pointer is atomic: the wizard's worker thread reads it while the
// user-interface thread owns the object. Registration itself happens before
// any worker starts.
#pragma once

#include <atomic>

#include "tk/tk_exception.h"

template <typename T>
class tk_singleton {
 public:
  tk_singleton(const tk_singleton&) = delete;
  tk_singleton& operator=(const tk_singleton&) = delete;

  static bool exists() noexcept { return s_instance.load(std::memory_order_acquire) != nullptr; }
  // The instance or null; never throws.
  static T* try_instance() noexcept { return s_instance.load(std::memory_order_acquire); }
  static T& instance() {
    T* p = s_instance.load(std::memory_order_acquire);
    if (p == nullptr)
      throw tk_mail_assertion("tk_singl", __LINE__);
    return *p;
  }
  static T* instance_ptr() { return &instance(); }

 protected:
  tk_singleton() {
    T* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, static_cast<T*>(this)))
      throw tk_mail_assertion("tk_singl", __LINE__);
  }
  // The constructor guarantees this object is the registered one, so the
  // destructor only clears the pointer (a destructor must not throw).
  ~tk_singleton() {
    T* expected = static_cast<T*>(this);
    s_instance.compare_exchange_strong(expected, nullptr);
  }

 private:
  static inline std::atomic<T*> s_instance{nullptr};
};
