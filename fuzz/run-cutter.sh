#!/usr/bin/env bash
# Builds the sentence cutter's libFuzzer target with clang 14 (ASan + UBSan) outside the g++ build
# and runs it for the given number of seconds (default 60), seeded from fuzz/cutter-seeds and the
# start of each NMEA recording in testdata/nmea-corpus.
#   fuzz/run-cutter.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build/fuzz
mkdir -p "$out/cutter-corpus"
clang++-14 -std=c++20 -O2 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  fuzz/cutter_fuzz.cpp -o "$out/cutter_fuzz"
seeds=(fuzz/cutter-seeds)
mkdir -p "$out/cutter-recordings"
for f in testdata/nmea-corpus/*.nmea testdata/nmea-corpus/*.mixed; do
  # A zero length byte (no extra pieces list) and the first 2 KiB of the recording.
  { printf '\x00'; head -c 2048 "$f"; } > "$out/cutter-recordings/$(basename "$f")"
done
seeds+=("$out/cutter-recordings")
"$out/cutter_fuzz" -max_total_time="$seconds" -max_len=12000 -print_final_stats=1 \
  "$out/cutter-corpus" "${seeds[@]}"
