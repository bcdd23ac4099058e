// Must not compile in the clang-tsa build: scripts/test.sh compiles it there and fails when the
// analysis lets this read without the lock pass, which would mean the annotations check nothing
// (a macro header that expands to nothing under clang, a Mutex without its capability).
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position {
namespace {

class Counter {
 public:
  void Add() {
    syncutil::MutexLock lock(mutex_);
    ++count_;
  }
  int Read() const { return count_; }  // the fault: no lock

 private:
  mutable syncutil::Mutex mutex_;
  int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace
}  // namespace position

int main() {
  using namespace position;
  Counter c;
  c.Add();
  return c.Read();
}
