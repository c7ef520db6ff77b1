// Stand-in of the utility library's reference-counting pointer.
//
// A share_ptr holds two pointers: the held object's reference count and the
// object itself; it is empty when both are null. It works with any T that
// grants it (as a friend) three things: sharedCount(), the address of a
// 32-bit std::atomic count; markManaged(); and isManaged(). IObject of the
// host framework is such a T. Counts change only by interlocked increment and
// decrement. Handing a share_ptr a raw object marks the object managed and
// counts it once; the holder that takes the count to zero destroys the object
// through its virtual destructor, but only if the object is managed: an
// unmanaged object is never destroyed here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trelvo {

template <class T>
class share_ptr {
 public:
  constexpr share_ptr() noexcept = default;
  constexpr share_ptr(std::nullptr_t) noexcept {}  // NOLINT
  explicit share_ptr(T* object) noexcept { assign(object); }
  share_ptr(const share_ptr& other) noexcept : m_pCount(other.m_pCount), m_pObject(other.m_pObject) { addRef(); }
  template <class U>
  share_ptr(const share_ptr<U>& other) noexcept  // NOLINT: like T* from U*
      : m_pCount(other.m_pCount), m_pObject(other.m_pObject) {
    addRef();
  }
  share_ptr(share_ptr&& other) noexcept : m_pCount(other.m_pCount), m_pObject(other.m_pObject) {
    other.m_pCount = nullptr;
    other.m_pObject = nullptr;
  }
  ~share_ptr() { release(); }

  // Holding the object already held changes nothing. Otherwise the new object
  // is marked managed and counted before the old one is let go, so that an
  // object reachable only through the old one survives the exchange.
  share_ptr& operator=(T* object) noexcept {
    assign(object);
    return *this;
  }
  share_ptr& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }
  share_ptr& operator=(const share_ptr& other) noexcept {
    take(other.m_pCount, other.m_pObject);
    return *this;
  }
  template <class U>
  share_ptr& operator=(const share_ptr<U>& other) noexcept {
    take(other.m_pCount, other.m_pObject);
    return *this;
  }
  share_ptr& operator=(share_ptr&& other) noexcept {
    if (this != &other) {
      std::atomic<std::int32_t>* count = other.m_pCount;
      T* object = other.m_pObject;
      other.m_pCount = nullptr;
      other.m_pObject = nullptr;
      release();
      m_pCount = count;
      m_pObject = object;
    }
    return *this;
  }

  // Drops the count held, destroying a managed object when it reaches zero;
  // the holder is empty afterwards.
  void release() noexcept {
    std::atomic<std::int32_t>* count = m_pCount;
    T* object = m_pObject;
    // Empty first: the object's destructor may reach back to this holder.
    m_pCount = nullptr;
    m_pObject = nullptr;
    if (count && count->fetch_sub(1, std::memory_order_acq_rel) == 1 && object && object->isManaged()) delete object;
  }

  T* get() const noexcept { return m_pObject; }
  T* operator->() const noexcept { return m_pObject; }
  T& operator*() const noexcept { return *m_pObject; }
  explicit operator bool() const noexcept { return m_pObject != nullptr; }
  bool isNull() const noexcept { return m_pObject == nullptr; }
  // The held object's count, or 0 when empty.
  std::int32_t useCount() const noexcept { return m_pCount ? m_pCount->load(std::memory_order_acquire) : 0; }

  friend bool operator==(const share_ptr& a, const share_ptr& b) noexcept { return a.m_pObject == b.m_pObject; }
  friend bool operator!=(const share_ptr& a, const share_ptr& b) noexcept { return a.m_pObject != b.m_pObject; }

 private:
  template <class U>
  friend class share_ptr;

  void addRef() noexcept {
    if (m_pCount) m_pCount->fetch_add(1, std::memory_order_relaxed);
  }
  void assign(T* object) noexcept {
    if (object == m_pObject) return;
    std::atomic<std::int32_t>* count = nullptr;
    if (object) {
      object->markManaged();
      count = object->sharedCount();
      count->fetch_add(1, std::memory_order_relaxed);
    }
    release();
    m_pCount = count;
    m_pObject = object;
  }
  void take(std::atomic<std::int32_t>* count, T* object) noexcept {
    if (object == m_pObject && count == m_pCount) return;
    if (count) count->fetch_add(1, std::memory_order_relaxed);
    release();
    m_pCount = count;
    m_pObject = object;
  }

  std::atomic<std::int32_t>* m_pCount = nullptr;
  T* m_pObject = nullptr;
};

}  // namespace trelvo
