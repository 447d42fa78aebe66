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
  static T* try_instance() noexcept { return as_t(s_instance.load(std::memory_order_acquire)); }
  static T& instance() {
    T* p = try_instance();
    if (p == nullptr)
      throw tk_mail_assertion("tk_singl", __LINE__);
    return *p;
  }
  static T* instance_ptr() { return &instance(); }

 protected:
  // The base registers itself, not a T: while this constructor runs the T
  // around it does not exist yet, so it cannot be converted to one. The
  // accessors convert when they are called, after T's construction.
  tk_singleton() {
    tk_singleton* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, this))
      throw tk_mail_assertion("tk_singl", __LINE__);
  }
  // The constructor guarantees this object is the registered one, so the
  // destructor only clears the pointer (a destructor must not throw).
  ~tk_singleton() {
    tk_singleton* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
  }

 private:
  static T* as_t(tk_singleton* p) noexcept { return p == nullptr ? nullptr : static_cast<T*>(p); }

  static inline std::atomic<tk_singleton*> s_instance{nullptr};
};
