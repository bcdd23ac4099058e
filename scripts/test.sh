#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build with all tests, the
# AddressSanitizer+UndefinedBehaviorSanitizer build with all tests, the ThreadSanitizer build with
# the concurrency tests, and the clang build that checks the locking annotations (clang-tsa: the
# libraries and programs, no tests). POSITION_TEST_PRESETS="release" (for example) narrows the run.
# After the release and the AddressSanitizer tests, a 60 s chaos run of that daemon
# (scripts/chaos.sh) with misbehaving peers; POSITION_CHAOS_SECONDS sets its length (0 leaves it
# out). After the release tests, a fleet of 10 release daemons for 125 s through a broker restart
# and an IT outage, with its goals checked (scripts/fleet.sh); POSITION_FLEET=0 leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

presets=${POSITION_TEST_PRESETS:-release asan tsan clang-tsa}
for preset in $presets; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = clang-tsa ]; then
    # Clang's thread-safety analysis over every library and program: a warning fails the build.
    cmake --build --preset clang-tsa --target code
    # And it must catch a read without the lock, or the annotations check nothing.
    if clang++-14 -std=c++2b -Wthread-safety -Werror -fsyntax-only -I. \
      shared/sync/tests/unguarded_read_check.cpp 2>build/clang-tsa/unguarded_read_check.log; then
      echo "clang-tsa: a read without the lock went unnoticed" >&2
      exit 1
    fi
    if ! grep -q -- "-Wthread-safety-analysis" build/clang-tsa/unguarded_read_check.log; then
      echo "clang-tsa: the unguarded read failed for another reason:" >&2
      cat build/clang-tsa/unguarded_read_check.log >&2
      exit 1
    fi
    continue
  fi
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
  if [ "$preset" = release ] && [ "${POSITION_FLEET:-1}" != 0 ]; then
    echo "=== fleet run: 10 release daemons, broker restart and IT outage"
    /usr/bin/python3 scripts/lib/fleet_test.py
    # Ten units rather than fewer: the share of reconnection attempts in one second is a fleet
    # figure, and with a handful of units chance alone can push one second past the goal.
    bash scripts/fleet.sh --units 10 --seconds 125 --broker-restart 20:30 --it-outage 35:10 \
      --build-dir build/release --out build/release/fleet
  fi
done
