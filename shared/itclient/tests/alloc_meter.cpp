#include "shared/itclient/tests/alloc_meter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace position::itclient::testing {
namespace {

// Per thread, so that the servers' threads in the same process do not count.
thread_local long long held = 0;
thread_local long long peak = 0;

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  held += static_cast<long long>(malloc_usable_size(p));
  if (held > peak) peak = held;
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  held -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

AllocMeter::AllocMeter() : start_(held) { peak = held; }

long long AllocMeter::Held() const { return held - start_; }

long long AllocMeter::Peak() const { return peak - start_; }

}  // namespace position::itclient::testing

// Aligned forms are left to the library: nothing measured here asks for extended alignment.
void* operator new(std::size_t n) { return position::itclient::testing::Allocate(n); }
void* operator new[](std::size_t n) { return position::itclient::testing::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return position::itclient::testing::Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return position::itclient::testing::Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { position::itclient::testing::Free(p); }
void operator delete[](void* p) noexcept { position::itclient::testing::Free(p); }
void operator delete(void* p, std::size_t) noexcept { position::itclient::testing::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { position::itclient::testing::Free(p); }
