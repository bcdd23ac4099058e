#!/usr/bin/env bash
# Captures what the service says to the outside in a demo run, in a form two runs can be compared
# by, so that a refactoring can show it changed no external text (as root, Debian 12):
#   bash scripts/capture-outputs.sh OUT_DIR [--seconds N]
#   diff -r BEFORE_DIR AFTER_DIR
# (--from WORK_DIR takes the outputs of a demo run that is over instead of running one.)
# Runs scripts/demo.sh (all peers, RabbitMQ included when installed) for N seconds (default 40),
# then writes to OUT_DIR one file per output: the log lines, the IT messages, the AMQP bodies, the
# spool files and position-check's table. What differs from run to run is taken out: each run
# sends other fixes at other times, so every number becomes "9", runs of blanks one blank, the text
# of a received NMEA sentence only its address, and each file keeps its distinct lines, sorted.
# What stays is every message text, log field, JSON key and key order, whether a number is quoted,
# and the form of each spool line.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:?usage: capture-outputs.sh OUT_DIR [--seconds N]}
shift
seconds=40
work=""
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --from) work=${2:?--from needs a folder}; shift 2 ;;
    *) echo "capture-outputs.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"

if [[ -z $work ]]; then
  demo_out=$(mktemp)
  trap 'rm -f "$demo_out"' EXIT
  bash scripts/demo.sh --seconds "$seconds" >"$demo_out" 2>&1 || {
    cat "$demo_out" >&2
    exit 1
  }
  work=$(sed -n 's/^demo: logs in //p' "$demo_out" | tail -1)
  [[ -d $work ]] || { echo "capture-outputs.sh: the demo named no work folder" >&2; exit 1; }
  cp "$demo_out" "$work/demo.out"
fi

# shape: every number a 9, blanks one blank, a sentence its address, distinct lines, sorted.
shape() {
  sed -E -e 's/[0-9]+(\.[0-9]+)?/9/g' -e 's/[[:blank:]]+/ /g' \
    -e 's/(NMEA sentence \[\$[A-Z]+)[^]]*\]/\1 ...]/g' | LC_ALL=C sort -u
}

shape <"$work/position.log" >"$out/log.txt"
shape <"$work/it.log" >"$out/it.txt"
if [[ -f $work/amqp.log ]]; then shape <"$work/amqp.log" >"$out/amqp.txt"; fi
# The spool files as they were just before the stop (the service removes them when it stops).
spool_dir=$work/spool-at-stop
[[ -d $spool_dir ]] || spool_dir=$work/spool
for f in "$spool_dir"/*; do
  [[ -f $f ]] && shape <"$f" >"$out/spool-$(basename "$f" .txt).txt"
done
# position-check's table: between the demo's line that announces it and the service's start.
sed -n '/^demo: position-check/,/^demo: running/p' "$work/demo.out" | sed '1d;$d' | shape >"$out/check.txt"
echo "capture-outputs.sh: $(cat "$out"/*.txt | wc -l) distinct line forms in $out (from $work)"
