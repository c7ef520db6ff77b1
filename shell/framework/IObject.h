// Root of every object the framework and its plug-ins hand out.
#pragma once

#include <atomic>
#include <cstdint>

#include "shell/framework/MaridonApi.h"

namespace trelvo {
template <class T>
class share_ptr;
}

namespace sof {
namespace framework {

// Carries the reference count and the managed flag that trelvo::share_ptr
// works with. A new object has count 0 and is unmanaged; a share_ptr that is
// handed the object marks it managed, and only a managed object is destroyed
// when its last share_ptr lets go.
class MARIDON_API IObject {
 public:
  IObject() noexcept;
  // A copy is a new object: it starts unshared, whatever the original's count.
  IObject(const IObject& other) noexcept;
  IObject& operator=(const IObject&) noexcept { return *this; }
  virtual ~IObject();

  std::int32_t getRefCount() const noexcept { return m_nRefCount.load(std::memory_order_acquire); }
  bool isManaged() const noexcept { return m_bManaged.load(std::memory_order_relaxed) != 0; }

 protected:
  // For objects whose lifetime someone else keeps (a static, a stack object):
  // share_ptrs may still count them but never destroy them.
  void setManaged(bool managed) noexcept { m_bManaged.store(managed ? 1 : 0, std::memory_order_relaxed); }

 private:
  template <class T>
  friend class trelvo::share_ptr;
  // What share_ptr needs: the count, changed only by interlocked increment
  // and decrement, and the flag.
  std::atomic<std::int32_t>* sharedCount() noexcept { return &m_nRefCount; }
  void markManaged() noexcept { setManaged(true); }

  std::atomic<std::int32_t> m_nRefCount;
  std::atomic<std::uint8_t> m_bManaged;
};

static_assert(sizeof(std::atomic<std::int32_t>) == 4, "32-bit reference count");
static_assert(sizeof(std::atomic<std::uint8_t>) == 1, "one-byte managed flag");

}  // namespace framework
}  // namespace sof
