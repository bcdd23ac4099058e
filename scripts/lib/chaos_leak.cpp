// A deliberate leak for `scripts/chaos.sh --inject-leak`, which checks the chaos run's verdict, not
// the daemon: preloaded into the daemon, it leaks 2 KiB a second from a thread of its own until
// the process ends, so that a run must fail on memory (LeakSanitizer's report at exit in an ASan
// build, RSS growth in a build without sanitizers). Never linked into anything.
//   g++ -shared -fPIC -O1 -pthread -o chaos_leak.so scripts/lib/chaos_leak.cpp
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBytesPerSecond = 2048;

// Only the newest block is reachable, through this; every older one is lost.
void* volatile newest = nullptr;

void* LeakEverySecond(void*) {
  for (;;) {
    void* block = std::malloc(kBytesPerSecond);
    if (block != nullptr) std::memset(block, 0xa5, kBytesPerSecond);  // resident, not just mapped
    newest = block;
    sleep(1);
  }
  return nullptr;
}

// Runs before the daemon's main. The thread blocks every signal, so that SIGTERM still reaches the
// daemon's own signal thread and the daemon ends as it always does (and checks for leaks).
__attribute__((constructor)) void StartLeaking() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, LeakEverySecond, nullptr) == 0) pthread_detach(thread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
