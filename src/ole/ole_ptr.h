// Counted holders for the objects of a database engine.
//
// ole_counted is a base for engine objects that several holders share (an
// open database, its table definitions, a recordset): it counts references
// and deletes the object when the last one is released. ole_com_ptr<T> holds
// one reference and releases it when it dies, tracing how many remain, so
// that an object someone forgot to release shows in the trace. Counting is
// atomic; the objects themselves are used by one thread at a time.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

class ole_counted {
 public:
  ole_counted() = default;
  ole_counted(const ole_counted&) = delete;
  ole_counted& operator=(const ole_counted&) = delete;

  // Both return the count after the change; release deletes the object at 0.
  unsigned long add_ref() const noexcept {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  unsigned long release() const noexcept {
    unsigned long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
      delete this;
    return left;
  }

 protected:
  virtual ~ole_counted() = default;

 private:
  mutable std::atomic<unsigned long> refs_{0};
};

// The number of references held on the object (an internal error for null).
template <typename T>
unsigned long ole_get_refs(const T* object) {
  if (object == nullptr)
    throw tk_mail_assertion("ole_misc", __LINE__);
  object->add_ref();
  return object->release();
}

// One counted reference to a T (any type with add_ref() and release()).
template <typename T>
class ole_com_ptr {
 public:
  ole_com_ptr() noexcept = default;
  // Takes a new reference on object (when not null).
  explicit ole_com_ptr(T* object) noexcept : p_(object) {
    if (p_ != nullptr)
      p_->add_ref();
  }
  ole_com_ptr(const ole_com_ptr& other) noexcept : ole_com_ptr(other.p_) {}
  ole_com_ptr(ole_com_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ole_com_ptr& operator=(ole_com_ptr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  virtual ~ole_com_ptr() { reset(); }

  // Adopts a reference the caller already owns (a factory's new object),
  // releasing the one held before.
  static ole_com_ptr adopt(T* object) noexcept {
    ole_com_ptr h;
    h.p_ = object;
    return h;
  }

  T* operator->() const {
    if (p_ == nullptr)
      throw tk_mail_assertion("ole_ptr", __LINE__);
    return p_;
  }
  T& operator*() const { return *operator->(); }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // The address of the held pointer, for a function that hands out a new
  // reference through a T** argument. Holding an object then is an internal
  // error: its reference would leak.
  T** out() {
    if (p_ != nullptr)
      throw tk_mail_assertion("ole_ptr", __LINE__);
    return &p_;
  }

  void reset() noexcept {
    if (p_ != nullptr) {
      unsigned long left = std::exchange(p_, nullptr)->release();
      tk_trace(1, "ole_com_ptr<T>::~ole_com_ptr() - %lu refs left", left);
    }
  }

 private:
  T* p_ = nullptr;
};
