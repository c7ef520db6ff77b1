// Live-object counters of the stand-in framework.
#pragma once

#include <atomic>

namespace maridon {

struct ObjectCounters {
  std::atomic<long> objects{0};
  std::atomic<long> actions{0};
  std::atomic<long> plugins{0};
};

ObjectCounters& Counters() noexcept;

}  // namespace maridon
