#!/usr/bin/env bash
# Measures the release `position` binary from outside the process, with a simulated control unit
# (tools/ccusim) and a local IT back end (tools/itsink), inside a private mount+network namespace
# so port 80, ports 8006-8008 and the spool directory are its own. Prints each figure against its
# budget; with --strict a missed budget makes the exit status non-zero.
#
#   scripts/bench-daemon.sh [--duration S] [--capacity-duration S] [--starts N] [--no-capacity]
#                           [--strict] [--build-dir DIR]
#
# Needs root (unshare). Builds nothing: run
#   cmake --build --preset release --target position ccusim itsink
# first. No broker is started (AMQP_URL unset) and the speed client is disabled (no snmpd here).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DURATION=120
CAPACITY_DURATION=20
STARTS=5
CAPACITY=1
STRICT=0
BUILD_DIR="$ROOT/build/release"
INNER=0

while [[ $# -gt 0 ]]; do
  case "$1" in
    --duration) DURATION=$2; shift 2 ;;
    --capacity-duration) CAPACITY_DURATION=$2; shift 2 ;;
    --starts) STARTS=$2; shift 2 ;;
    --no-capacity) CAPACITY=0; shift ;;
    --strict) STRICT=1; shift ;;
    --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift 2 ;;
    --inner) INNER=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

POSITION="$BUILD_DIR/position/cmd/position/position"
CCUSIM="$BUILD_DIR/tools/ccusim/ccusim"
ITSINK="$BUILD_DIR/tools/itsink/itsink"

if [[ $INNER -eq 0 ]]; then
  for bin in "$POSITION" "$CCUSIM" "$ITSINK"; do
    [[ -x $bin ]] || { echo "missing $bin: build position, ccusim and itsink first" >&2; exit 2; }
  done
  [[ $(id -u) -eq 0 ]] || { echo "needs root for unshare --mount --net" >&2; exit 2; }
  args=(--inner --duration "$DURATION" --capacity-duration "$CAPACITY_DURATION"
        --starts "$STARTS" --build-dir "$BUILD_DIR")
  [[ $CAPACITY -eq 1 ]] || args+=(--no-capacity)
  [[ $STRICT -eq 0 ]] || args+=(--strict)
  exec unshare --mount --net --propagation private bash "$0" "${args[@]}"
fi

# ---- inside the namespace from here on --------------------------------------------------------

ip link set lo up
WORK=$(mktemp -d /tmp/bench-daemon.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The chain monitoring spool directory, private to this namespace.
if [[ -d /var/lib/check_mk_agent ]]; then
  mount -t tmpfs bench-spool /var/lib/check_mk_agent
else
  mount -t tmpfs bench-varlib /var/lib
fi
mkdir -p /var/lib/check_mk_agent/spool
# No masterdata: both antenna clients run.
if [[ -d /opt/share/masterdata ]]; then mount -t tmpfs bench-masterdata /opt/share/masterdata; fi

export VESK_RSU_NR=4711 VESK_RSU_TYPE=FLIRT_BENCH LOG_JSON=true
export DISABLE_FLIRTTCMSCLIENT=true CCU_HOST=127.0.0.1 IT_HOST=127.0.0.1
unset AMQP_URL AMQP_SECRET AMQP_CREDENTIAL ENV

FAILED=0
# report NAME VALUE BUDGET UNIT: one line, "ok" when VALUE <= BUDGET.
report() {
  local verdict
  verdict=$(awk -v v="$2" -v b="$3" 'BEGIN { print (v <= b) ? "ok" : "MISSED" }')
  [[ $verdict == ok ]] || FAILED=1
  printf '%-40s %12s %-6s (budget %s %s) %s\n' "$1" "$2" "$4" "$3" "$4" "$verdict"
}
info() { printf '%-40s %12s %s\n' "$1" "$2" "$3"; }

TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
now_ns() { date +%s%N; }

# Starts position with its output in $1; sets POS_PID. Waits (at most 10 s) for the started line.
start_position() {
  "$POSITION" >"$1" 2>&1 &
  POS_PID=$!
  PIDS+=("$POS_PID")
  local i
  for ((i = 0; i < 1000; i++)); do
    grep -q 'Zerdin Position service started\.' "$1" && return 0
    kill -0 "$POS_PID" 2>/dev/null || break
    sleep 0.01
  done
  echo "position did not start; its output:" >&2
  cat "$1" >&2
  exit 1
}

stop_pid() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo

# ---- (b) start-up time, no peer listening --------------------------------------------------------
# A Python timer takes the time just before the fork and again when the line arrives on the pipe.
STARTUP_MS=$(python3 - "$POSITION" "$STARTS" <<'EOF'
import os, signal, subprocess, sys, time
binary, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    t0 = time.monotonic()
    p = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    for line in p.stdout:
        if b"Zerdin Position service started." in line:
            times.append((time.monotonic() - t0) * 1000)
            break
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    p.stdout.close()
# The same binary with -h: loads every library, then exits before starting anything.
loads = []
for _ in range(runs):
    t0 = time.monotonic()
    subprocess.run([binary, "-h"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loads.append((time.monotonic() - t0) * 1000)
loads.sort()
if not times:
    print("nan nan nan")
else:
    times.sort()
    print(f"{times[len(times) // 2]:.1f} {times[0]:.1f} {loads[len(loads) // 2]:.1f}")
EOF
)
read -r STARTUP_MEDIAN STARTUP_MIN LOAD_ONLY <<<"$STARTUP_MS"
report "start-up to started line (median of $STARTS)" "$STARTUP_MEDIAN" 50 ms
info "start-up, fastest" "$STARTUP_MIN" ms
info "start-up of 'position -h' (median)" "$LOAD_ONLY" "ms: loading and exit only"
echo

# ---- (a) nominal load: two antennas at 10 Hz, IT back end local -----------------------------------
# Only RMC, GSA and GGA, as the antennas send them; ccusim pauses after each GGA.
grep -E '^\$G[PN](RMC|GSA|GGA),' "$ROOT/tools/ccusim/data/gpsd-ublox-neo-m9n-nmea.nmea" >"$WORK/fixes.nmea"
"$ITSINK" --port 8080 >"$WORK/itsink.out" 2>"$WORK/itsink.err" &
PIDS+=($!)
SINK_PID=$!
"$CCUSIM" --file "$WORK/fixes.nmea" --rate 10 --gnss1-port 8006 --gnss2-port 8007 \
  2>"$WORK/ccusim.err" &
PIDS+=($!)
CCU_PID=$!
sleep 0.5

start_position "$WORK/nominal.log"
sleep 2  # both antennas connected and the first deliveries made
c0=$(cpu_ticks "$POS_PID")
t0=$(now_ns)
puts0=$(wc -l <"$WORK/itsink.out")
sleep "$DURATION"
c1=$(cpu_ticks "$POS_PID")
t1=$(now_ns)
puts1=$(wc -l <"$WORK/itsink.out")
HWM=$(hwm_kib "$POS_PID")
ANON=$(awk '/^RssAnon:/ { print $2 }' "/proc/$POS_PID/status")
FILE=$(awk '/^RssFile:/ { print $2 }' "/proc/$POS_PID/status")
PSS=$(awk '/^Pss:/ { print $2 }' "/proc/$POS_PID/smaps_rollup")
LIBS=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$POS_PID/maps" | sort -u | wc -l)
LOAD_NOMINAL=$(cut -d' ' -f1 /proc/loadavg)
stop_pid "$POS_PID"
stop_pid "$CCU_PID"
stop_pid "$SINK_PID"

CPU_PCT=$(awk -v c=$((c1 - c0)) -v hz="$TICKS" -v w=$((t1 - t0)) \
  'BEGIN { printf "%.3f", 100 * (c / hz) / (w / 1e9) }')
report "nominal: CPU of one core over ${DURATION} s" "$CPU_PCT" 0.5 %
report "nominal: peak RSS (VmHWM)" "$(awk -v k="$HWM" 'BEGIN { printf "%.2f", k / 1024 }')" 12 MiB
info "nominal: RSS private (RssAnon)" "$(awk -v k="$ANON" 'BEGIN { printf "%.2f", k / 1024 }')" MiB
info "nominal: RSS of mapped files (RssFile)" "$(awk -v k="$FILE" 'BEGIN { printf "%.2f", k / 1024 }')" \
  "MiB, mostly $LIBS shared libraries"
info "nominal: PSS" "$(awk -v k="$PSS" 'BEGIN { printf "%.2f", k / 1024 }')" MiB
info "nominal: IT deliveries received" "$((puts1 - puts0))" "PUTs in ${DURATION} s"
info "nominal: antenna connections" "$(grep -c 'client connected' "$WORK/ccusim.err" || true)" \
  "(2 expected)"
info "nominal: load average during the run" "$LOAD_NOMINAL" ""
echo

# ---- (c) capacity: one antenna as fast as it can be sent --------------------------------------------
if [[ $CAPACITY -eq 1 ]]; then
  "$ITSINK" --port 8080 >/dev/null 2>"$WORK/itsink2.err" &
  PIDS+=($!)
  SINK_PID=$!
  # A blaster on GNSS1 writes the same fixes over and over; TCP flow control holds it to the pace at
  # which the daemon reads, so sentences written per second is the ingest rate.
  python3 - "$WORK/fixes.nmea" "$CAPACITY_DURATION" >"$WORK/blast.out" 2>&1 <<'EOF' &
import socket, sys, time
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
lines = [l if l.endswith(b"\r\n") else l.rstrip(b"\r\n") + b"\r\n" for l in lines]
block = b"".join(lines)
per_block = len(lines)
while len(block) < 1 << 20:
    block += block
    per_block *= 2
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 8006))
srv.listen(1)
conn, _ = srv.accept()
duration = float(sys.argv[2])
sent_bytes = 0
start = time.monotonic()
view = memoryview(block)
while time.monotonic() - start < duration:
    try:
        sent_bytes += conn.send(view)
    except OSError:
        break
elapsed = time.monotonic() - start
sentences = sent_bytes / len(block) * per_block
print(f"{sentences / elapsed:.0f} {elapsed:.1f}")
conn.close()
EOF
  BLAST_PID=$!
  PIDS+=("$BLAST_PID")
  sleep 0.5
  start_position "$WORK/capacity.log"
  c0=$(cpu_ticks "$POS_PID")
  wait "$BLAST_PID" || true
  c1=$(cpu_ticks "$POS_PID")
  LOAD_CAP=$(cut -d' ' -f1 /proc/loadavg)
  read -r RATE ELAPSED <"$WORK/blast.out" || { RATE=0; ELAPSED=1; }
  CAP_CPU=$(awk -v c=$((c1 - c0)) -v hz="$TICKS" -v w="$ELAPSED" \
    'BEGIN { printf "%.0f", 100 * (c / hz) / w }')
  stop_pid "$POS_PID"
  stop_pid "$SINK_PID"
  awk -v r="$RATE" 'BEGIN { exit !(r >= 200000) }' && verdict=ok || { verdict=MISSED; FAILED=1; }
  printf '%-40s %12s %-6s (target at least 200000) %s\n' "capacity: sentences ingested per s" \
    "$RATE" "/s" "$verdict"
  info "capacity: CPU of one core while blasting" "$CAP_CPU" "%"
  info "capacity: load average during the run" "$LOAD_CAP" ""
  info "capacity: log lines written" "$(wc -l <"$WORK/capacity.log")" ""
  echo
fi

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $FAILED -eq 1 ]]; then
  echo "some budgets missed"
  [[ $STRICT -eq 0 ]] || exit 1
fi
exit 0
