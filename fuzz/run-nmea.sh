#!/usr/bin/env bash
# Builds the NMEA decoder's libFuzzer target with clang (ASan + UBSan) and runs it.
#   fuzz/run-nmea.sh [SECONDS]   (default 60)
# New inputs go to build/fuzz/nmea-corpus, crashes to build/fuzz/nmea-findings; the committed seed
# corpus fuzz/corpus/nmea and the kept findings fuzz/regressions/nmea are only read. Exits non-zero
# when the fuzzer finds something.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${POSITION_FUZZ_DIR:-$root/build/fuzz}"
mkdir -p "$out/nmea-corpus" "$out/nmea-findings"

clang++-14 -std=c++2b -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" \
  "$root/fuzz/nmea_fuzzer.cpp" \
  "$root"/shared/nmea/*.cpp \
  "$root/shared/errors/error.cpp" "$root/shared/stringutil/sprintf.cpp" \
  "$root/shared/stringutil/text_case.cpp" "$root/shared/stringutil/unicode_space.cpp" \
  -o "$out/nmea_fuzzer"

ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
"$out/nmea_fuzzer" \
  -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
  -dict="$root/fuzz/nmea.dict" \
  -artifact_prefix="$out/nmea-findings/" \
  "$out/nmea-corpus" "$root/fuzz/corpus/nmea" "$root/fuzz/regressions/nmea"
