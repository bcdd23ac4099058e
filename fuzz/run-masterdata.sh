#!/usr/bin/env bash
# Builds the libFuzzer target of the masterdata XML reader with clang (outside the project's g++
# build) and runs it. Usage: fuzz/run-masterdata.sh [seconds, default 300] [extra libFuzzer flags].
# The committed seed corpus stays as it is; what the run finds goes to build/fuzz/masterdata/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
out=build/fuzz/masterdata
mkdir -p "$out/corpus" "$out/crashes"

# pugixml is Debian's C++ library, built with g++; linking it into the clang build is fine (same
# libstdc++). Only the decoder is instrumented.
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I. fuzz/masterdata/rsi_decode_fuzz.cpp shared/masterdata/rsi_decode.cpp shared/masterdata/xml_faults.cpp \
  shared/stringutil/unicode_space.cpp \
  -lpugixml -o "$out/rsi_decode_fuzz"

cp -n fuzz/masterdata/corpus/* "$out/corpus/" 2>/dev/null || true
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$out/rsi_decode_fuzz" "$out/corpus" \
  -dict=fuzz/masterdata/xml.dict -max_len=4096 -max_total_time="$seconds" \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$@"
