#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace quorvel {

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace quorvel
