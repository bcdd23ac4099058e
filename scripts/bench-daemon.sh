#!/usr/bin/env bash
# Measures the release `position` binary from outside the process, with a simulated control unit
# (tools/ccusim) and a local IT back end (tools/itsink), inside a private mount+network namespace
# so port 80, ports 8006-8008 and the spool directory are its own. Prints each figure against its
# budget; with --strict a missed budget makes the exit status non-zero.
#
#   scripts/bench-daemon.sh [--duration S] [--capacity-duration S] [--starts N] [--no-capacity]
#                           [--no-callgrind | --callgrind-only] [--strict] [--keep] [--build-dir DIR]
#
# Needs root (unshare). Builds nothing: run
#   cmake --build --preset release --target position ccusim itsink
# first. The nominal run has every peer: RabbitMQ with a receiver and snmpd with the test MIB
# (speed polled every second) besides the control unit and the IT back end.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DURATION=120
CAPACITY_DURATION=20
STARTS=5
CAPACITY=1
CALLGRIND=1
CALLGRIND_ONLY=0
STRICT=0
KEEP=0
BUILD_DIR="$ROOT/build/release"
INNER=0

while [[ $# -gt 0 ]]; do
  case "$1" in
    --duration) DURATION=$2; shift 2 ;;
    --capacity-duration) CAPACITY_DURATION=$2; shift 2 ;;
    --starts) STARTS=$2; shift 2 ;;
    --no-capacity) CAPACITY=0; shift ;;
    --no-callgrind) CALLGRIND=0; shift ;;
    --callgrind-only) CALLGRIND_ONLY=1; shift ;;
    --strict) STRICT=1; shift ;;
    --keep) KEEP=1; shift ;;
    --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift 2 ;;
    --inner) INNER=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

POSITION="$BUILD_DIR/service/position/position"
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
  [[ $CALLGRIND -eq 1 ]] || args+=(--no-callgrind)
  [[ $CALLGRIND_ONLY -eq 0 ]] || args+=(--callgrind-only)
  [[ $STRICT -eq 0 ]] || args+=(--strict)
  [[ $KEEP -eq 0 ]] || args+=(--keep)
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
  if [[ -f $WORK/rabbitmq/env.sh ]]; then
    bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" destroy "$WORK/rabbitmq" >/dev/null 2>&1 || true
  fi
  if [[ $KEEP -eq 1 ]]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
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
# The test MIB for the speed client.
mkdir -p "$WORK/mibs"
cp "$ROOT"/testsupport/snmpagent/fixtures/mibs/* "$WORK/mibs/"
if [[ -d /usr/share/snmp/mibs ]]; then
  mount --bind "$WORK/mibs" /usr/share/snmp/mibs
else
  mkdir -p /usr/share/snmp && mount -t tmpfs bench-snmp /usr/share/snmp && cp -r "$WORK/mibs" /usr/share/snmp/
fi

export VESK_RSU_NR=4711 VESK_RSU_TYPE=FLIRT_BENCH LOG_JSON=true
export CCU_HOST=127.0.0.1 IT_HOST=127.0.0.1 IM_HOST=127.0.0.1
unset AMQP_URL AMQP_SECRET AMQP_CREDENTIAL ENV DISABLE_FLIRTTCMSCLIENT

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
# Context switches of all the process's threads so far: each is a wake-up or a preemption, which is
# where most of the nominal CPU goes.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/_ctxt_switches:/ { n += $2 } END { print n + 0 }'; }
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

if [[ $CALLGRIND_ONLY -eq 0 ]]; then  # the sections (b) to (d), not indented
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

# ---- (a) nominal load: two antennas at 10 Hz, IT back end, broker and snmpd local -----------------
# The broker first: it takes seconds to come up. Then its receiver and the TCMS agent.
bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" init "$WORK/rabbitmq" 5672 0 25672 4369 >/dev/null
bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" start "$WORK/rabbitmq" >"$WORK/rabbitmq.log" 2>&1 ||
  { cat "$WORK/rabbitmq.log" >&2; echo "RabbitMQ did not start" >&2; exit 1; }
/usr/bin/python3 "$ROOT/scripts/demo-amqp-receiver.py" amqp://127.0.0.1:5672 pubsub.position \
  >"$WORK/amqp.out" 2>"$WORK/amqp.err" &
PIDS+=($!)
mkdir -p "$WORK/snmp-values" "$WORK/snmp-persist"
echo 1 >"$WORK/snmp-values/im0vstValid"
echo 80.0 >"$WORK/snmp-values/im0vstSpeed"
cat >"$WORK/snmpd.conf" <<CONF
agentAddress udp:127.0.0.1:161
rocommunity public 127.0.0.1
pass .1.3.6.1.4.1.99999.1 /bin/sh $ROOT/testsupport/snmpagent/fixtures/pass.sh $WORK/snmp-values
CONF
env SNMP_PERSISTENT_DIR="$WORK/snmp-persist" MIBS= /usr/sbin/snmpd -f -Lo -C -c "$WORK/snmpd.conf" \
  >"$WORK/snmpd.log" 2>&1 &
PIDS+=($!)
# Only RMC, GSA and GGA, as the antennas send them; ccusim pauses after each GGA.
grep -E '^\$G[PN](RMC|GSA|GGA),' "$ROOT/testdata/nmea-corpus/gpsd-ublox-neo-m9n-nmea.nmea" >"$WORK/fixes.nmea"
"$ITSINK" --port 8080 >"$WORK/itsink.out" 2>"$WORK/itsink.err" &
PIDS+=($!)
SINK_PID=$!
"$CCUSIM" --file "$WORK/fixes.nmea" --rate 10 --gnss1-port 8006 --gnss2-port 8007 \
  2>"$WORK/ccusim.err" &
PIDS+=($!)
CCU_PID=$!
sleep 0.5

AMQP_URL=amqp://127.0.0.1:5672 start_position "$WORK/nominal.log"
sleep 2  # both antennas connected and the first deliveries made
c0=$(cpu_ticks "$POS_PID")
s0=$(switches "$POS_PID")
t0=$(now_ns)
puts0=$(grep -c ' /v1/gnssdata ' "$WORK/itsink.out" || true)
speeds0=$(grep -c ' /v1/rollingstockspeedoverground ' "$WORK/itsink.out" || true)
amqp0=$(grep -c '"body"' "$WORK/amqp.out" || true)
sleep "$DURATION"
c1=$(cpu_ticks "$POS_PID")
s1=$(switches "$POS_PID")
t1=$(now_ns)
puts1=$(grep -c ' /v1/gnssdata ' "$WORK/itsink.out" || true)
speeds1=$(grep -c ' /v1/rollingstockspeedoverground ' "$WORK/itsink.out" || true)
amqp1=$(grep -c '"body"' "$WORK/amqp.out" || true)
HWM=$(hwm_kib "$POS_PID")
ANON=$(awk '/^RssAnon:/ { print $2 }' "/proc/$POS_PID/status")
FILE=$(awk '/^RssFile:/ { print $2 }' "/proc/$POS_PID/status")
PSS=$(awk '/^Pss:/ { print $2 }' "/proc/$POS_PID/smaps_rollup")
LIBS=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$POS_PID/maps" | sort -u | wc -l)
# Resident KiB per mapped file, largest first: where the file-backed pages come from.
awk '/^[0-9a-f]+-[0-9a-f]+ / { file = $6 } /^Rss:/ && file != "" { rss[file] += $2 }
     END { for (f in rss) print rss[f], f }' "/proc/$POS_PID/smaps" | sort -rn >"$WORK/rss-by-file"
LOAD_NOMINAL=$(cut -d' ' -f1 /proc/loadavg)
stop_pid "$POS_PID"
stop_pid "$CCU_PID"
stop_pid "$SINK_PID"

CPU_PCT=$(awk -v c=$((c1 - c0)) -v hz="$TICKS" -v w=$((t1 - t0)) \
  'BEGIN { printf "%.3f", 100 * (c / hz) / (w / 1e9) }')
report "nominal: CPU of one core over ${DURATION} s" "$CPU_PCT" 0.5 %
info "nominal: context switches" "$(awk -v n=$((s1 - s0)) -v w=$((t1 - t0)) \
  'BEGIN { printf "%.1f", n / (w / 1e9) }')" "a second, all threads"
report "nominal: peak RSS (VmHWM)" "$(awk -v k="$HWM" 'BEGIN { printf "%.2f", k / 1024 }')" 10 MiB
info "nominal: RSS private (RssAnon)" "$(awk -v k="$ANON" 'BEGIN { printf "%.2f", k / 1024 }')" MiB
info "nominal: RSS of mapped files (RssFile)" "$(awk -v k="$FILE" 'BEGIN { printf "%.2f", k / 1024 }')" \
  "MiB, mostly $LIBS shared libraries"
info "nominal: PSS" "$(awk -v k="$PSS" 'BEGIN { printf "%.2f", k / 1024 }')" MiB
while read -r kib file; do
  info "  resident of ${file##*/}" "$(awk -v k="$kib" 'BEGIN { printf "%.2f", k / 1024 }')" MiB
done < <(head -n 6 "$WORK/rss-by-file")
info "nominal: positions to IT" "$((puts1 - puts0))" "PUTs in ${DURATION} s"
info "nominal: speeds to IT" "$((speeds1 - speeds0))" "PUTs in ${DURATION} s"
info "nominal: positions to the broker" "$((amqp1 - amqp0))" "messages in ${DURATION} s"
info "nominal: antenna connections" "$(grep -c 'client connected' "$WORK/ccusim.err" || true)" \
  "(2 expected)"
info "nominal: load average during the run" "$LOAD_NOMINAL" ""
echo

# ---- (c) capacity: one antenna as fast as it can be sent --------------------------------------------
if [[ $CAPACITY -eq 1 ]]; then
  "$ITSINK" --port 8080 >"$WORK/itsink2.out" 2>"$WORK/itsink2.err" &
  PIDS+=($!)
  SINK_PID=$!
  # One antenna on GNSS1 as fast as the daemon reads (see bench-blaster.py).
  python3 "$ROOT/scripts/bench-blaster.py" blast 8006 "$CAPACITY_DURATION" "$WORK/samples" \
    >"$WORK/blast.out" 2>&1 &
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
  read -r LAG AGE DELIVERED < <(python3 "$ROOT/scripts/bench-blaster.py" age "$WORK/samples" \
    "$WORK/itsink2.out")
  # Resolution: the daemon's progress is sampled every 64 KiB written, about this many fixes.
  RESOLUTION=$(awk -v s="$(head -1 "$WORK/samples")" 'BEGIN { printf "%d", 65536 / s }')
  awk -v l="$LAG" -v r="$RESOLUTION" 'BEGIN { exit !(l != "nan" && l <= r + 1) }' &&
    verdict=ok || { verdict=MISSED; FAILED=1; }
  printf '%-40s %12s %-6s (one fix, resolution %s fixes) %s\n' \
    "capacity: delivered fix behind, at most" "$LAG" fixes "$RESOLUTION" "$verdict"
  info "capacity: age of the delivered fix, max" "$AGE" "ms (from the daemon reading it to IT)"
  info "capacity: positions delivered to IT" "$DELIVERED" ""
  info "capacity: CPU of one core while blasting" "$CAP_CPU" "%"
  info "capacity: load average during the run" "$LOAD_CAP" ""
  info "capacity: log lines written" "$(wc -l <"$WORK/capacity.log")" ""
  echo
fi

# ---- (d) health endpoint under a crowd of idle connections ----------------------------------------
# A second process holds 500 connections to port 80 open, half of them with a request begun and
# left unfinished, and asks for /livez on a fresh connection 20 times meanwhile.
start_position "$WORK/health.log"
read -r LIVEZ_MAX LIVEZ_MEDIAN LIVEZ_OK < <(python3 - <<'PYEOF'
import socket, time
crowd = []
for i in range(500):
    s = socket.create_connection(("127.0.0.1", 80), timeout=5)
    if i % 2 == 0:
        s.sendall(b"GET /li")
    crowd.append(s)
times, ok = [], 0
for _ in range(20):
    t0 = time.monotonic()
    c = socket.create_connection(("127.0.0.1", 80), timeout=5)
    c.sendall(b"GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    answer = b""
    while True:
        chunk = c.recv(4096)
        if not chunk:
            break
        answer += chunk
    times.append((time.monotonic() - t0) * 1000)
    ok += answer.startswith(b"HTTP/1.1 200")
    c.close()
    time.sleep(0.05)
for s in crowd:
    s.close()
times.sort()
print(f"{times[-1]:.1f} {times[len(times) // 2]:.1f} {ok}")
PYEOF
)
stop_pid "$POS_PID"
report "health: /livez beside 500 idle conns, max" "$LIVEZ_MAX" 100 ms
info "health: /livez, median of 20" "$LIVEZ_MEDIAN" "ms ($LIVEZ_OK of 20 answered 200)"
echo
fi  # --callgrind-only

# ---- (e) instructions per sentence, under callgrind ---------------------------------------------
# One antenna fed FEW and then MANY fixes (RMC, GSA, GGA) at once, the IT back end local; the
# difference of the two instruction counts over the difference of sentences is the cost of one
# sentence through the daemon, start-up and shut-down cancelled out. Callgrind counts
# instructions, so the figure does not depend on the machine's load. The same feed to Debian's
# gpsd, when it is installed, gives the comparison.
if [[ $CALLGRIND -eq 1 ]] && command -v valgrind >/dev/null; then
  FEW=1000
  MANY=6000
  # The instruction total of a callgrind output file.
  callgrind_total() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
  # fed_run FIXES OUT PORT -- COMMAND...: feeds FIXES to the first connection on PORT, runs
  # COMMAND until the feed is taken, then ends it with SIGTERM and prints the instruction total.
  fed_run() {
    local fixes=$1 out=$2 port=$3 feeder cmd i
    shift 4
    : >"$out.feed"  # there before the background feeder opens it, for the waits below
    python3 "$ROOT/scripts/bench-blaster.py" feed "$port" "$fixes" >>"$out.feed" 2>&1 &
    feeder=$!
    PIDS+=("$feeder")
    for ((i = 0; i < 300; i++)); do
      grep -q listening "$out.feed" && break
      sleep 0.1
    done
    "$@" >"$out.log" 2>&1 &
    cmd=$!
    PIDS+=("$cmd")
    for ((i = 0; i < 6000; i++)); do
      grep -q drained "$out.feed" && break
      kill -0 "$cmd" 2>/dev/null && kill -0 "$feeder" 2>/dev/null || break
      sleep 0.1
    done
    sleep 2  # the last block read is decoded and delivered
    kill -TERM "$cmd" 2>/dev/null || true
    for ((i = 0; i < 600; i++)); do
      kill -0 "$cmd" 2>/dev/null || break
      sleep 0.1
    done
    stop_pid "$cmd"
    stop_pid "$feeder"
    callgrind_total "$out"
  }
  # GNSS2's port listens and never accepts: the second reader waits quietly instead of retrying.
  python3 -c 'import socket, signal; s = socket.socket(); s.bind(("127.0.0.1", 8007)); s.listen(8); signal.pause()' &
  IDLE_PID=$!
  PIDS+=("$IDLE_PID")
  "$ITSINK" --port 8080 >"$WORK/itsink3.out" 2>"$WORK/itsink3.err" &
  SINK_PID=$!
  PIDS+=("$SINK_PID")
  per_sentence() {  # per_sentence FEW_TOTAL MANY_TOTAL
    awk -v a="$1" -v b="$2" -v n=$(((MANY - FEW) * 3)) 'BEGIN { printf "%.0f", (b - a) / n }'
  }
  # A unit type that does not poll the TCMS: only the antenna, the flow and IT are at work.
  cg() { VESK_RSU_TYPE=BENCH exec valgrind --tool=callgrind --callgrind-out-file="$1" "${@:2}"; }
  P_FEW=$(fed_run $FEW "$WORK/cg.position.$FEW" 8006 -- cg "$WORK/cg.position.$FEW" "$POSITION")
  P_MANY=$(fed_run $MANY "$WORK/cg.position.$MANY" 8006 -- cg "$WORK/cg.position.$MANY" "$POSITION")
  stop_pid "$SINK_PID"
  stop_pid "$IDLE_PID"
  if [[ -n $P_FEW && -n $P_MANY ]]; then
    P_PER=$(per_sentence "$P_FEW" "$P_MANY")
    report "instructions per sentence (callgrind)" "$P_PER" 2000 ""
  else
    echo "callgrind run of position gave no total; see $WORK/cg.position.*.log" >&2
    FAILED=1
  fi
  info "  feed" "$((MANY - FEW))" "fixes of RMC, GSA, GGA ($FEW and $MANY fed at once)"
  if command -v gpsd >/dev/null && id nobody >/dev/null 2>&1; then
    # gpsd drops its privileges to nobody, so it runs as that user from the start and writes
    # its output where that user may.
    mkdir -p "$WORK/gpsd" && chmod 777 "$WORK/gpsd" && chmod 711 "$WORK"
    gpsd_run() {
      exec setpriv --reuid=nobody --regid=nogroup --clear-groups valgrind --tool=callgrind \
        --callgrind-out-file="$WORK/gpsd/cg.$1" gpsd -N -n -b -S 2948 -F "$WORK/gpsd/sock.$1" \
        tcp://127.0.0.1:8009
    }
    G_FEW=$(fed_run $FEW "$WORK/gpsd/cg.$FEW" 8009 -- gpsd_run $FEW)
    G_MANY=$(fed_run $MANY "$WORK/gpsd/cg.$MANY" 8009 -- gpsd_run $MANY)
    if [[ -n $G_FEW && -n $G_MANY && -n ${P_PER:-} ]]; then
      G_PER=$(per_sentence "$G_FEW" "$G_MANY")
      info "gpsd instructions per sentence" "$G_PER" "($(gpsd -V 2>&1 | head -1))"
      RATIO=$(awk -v g="$G_PER" -v p="$P_PER" 'BEGIN { printf "%.1f", g / p }')
      awk -v r="$RATIO" 'BEGIN { exit !(r >= 20) }' && verdict=ok || { verdict=MISSED; FAILED=1; }
      printf '%-40s %12s %-6s (target at least 20) %s\n' "gpsd / position, per sentence" \
        "$RATIO" "times" "$verdict"
    else
      echo "callgrind run of gpsd gave no total; see $WORK/gpsd/" >&2
    fi
  else
    info "gpsd instructions per sentence" "-" "(gpsd not installed: no comparison)"
  fi
  echo
fi

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $FAILED -eq 1 ]]; then
  echo "some budgets missed"
  [[ $STRICT -eq 0 ]] || exit 1
fi
exit 0
