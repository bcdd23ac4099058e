#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build with all tests, the
# AddressSanitizer+UndefinedBehaviorSanitizer build with all tests, and the ThreadSanitizer build with
# the concurrency tests. POSITION_TEST_PRESETS="release" (for example) narrows the run. After the
# release and the AddressSanitizer tests, a 60 s chaos run of that daemon (scripts/chaos.sh) with
# misbehaving peers; POSITION_CHAOS_SECONDS sets its length (0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

presets=${POSITION_TEST_PRESETS:-release asan tsan}
for preset in $presets; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = tsan ]; then
    # Only the concurrency tests run under ThreadSanitizer: build just those (test name = target).
    mapfile -t targets < <(ctest --preset tsan -N | sed -n 's/^ *Test *#[0-9]*: *//p')
    cmake --build --preset tsan --target "${targets[@]}"
  else
    cmake --build --preset "$preset"
  fi
  echo "=== $preset tests"
  ctest --preset "$preset"
  chaos_seconds=${POSITION_CHAOS_SECONDS:-60}
  # The ASan daemon's run judges leaks (LeakSanitizer at exit); the release daemon's judges RSS,
  # which under ASan follows the sanitizer's allocator rather than the daemon's heap.
  if { [ "$preset" = asan ] || [ "$preset" = release ]; } && [ "$chaos_seconds" != 0 ]; then
    echo "=== chaos run of the $preset daemon, $chaos_seconds s"
    bash scripts/chaos.sh --seconds "$chaos_seconds" --build-dir "build/$preset"
  fi
done
