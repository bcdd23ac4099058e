#!/usr/bin/env bash
# Chaos run of the real `position` daemon: for a fixed time its peers misbehave on a timetable while
# it runs, then every pass criterion is printed with its figure and PASS or FAIL.
#
#   scripts/chaos.sh [--seconds N] [--build-dir DIR] [--tools-dir DIR] [--keep] [--inject-leak]
#
#   --seconds N      length of the run (default 600; CI runs 60). Every misbehaviour happens at
#                    least once; longer runs get longer phases and trip the circuit breakers.
#   --build-dir DIR  where position is built (default build/asan; build/tsan is the
#                    ThreadSanitizer run, build/release a run without sanitizers)
#   --tools-dir DIR  where ccusim and itsink are built (default: the build dir if it has them,
#                    else build/release)
#   --keep           keep the work folder (logs, timetable, events) and print its name
#   --inject-leak    a test of the verdict, not of the daemon: preloads scripts/lib/chaos_leak.cpp
#                    (built with g++ into the work folder), which leaks 2 KiB a second inside the
#                    daemon; the run must then fail on memory. Not in a ThreadSanitizer build,
#                    where nothing judges memory.
#
# Builds nothing of the project. Build first, for example:
#   cmake --preset asan && cmake --build --preset asan --target position ccusim itsink
#   cmake --preset tsan && cmake --build --preset tsan --target position   (tools from release)
# Needs root (private mount and network namespace), rabbitmq-server, snmpd, python3-qpid-proton.
#
# Peers, all on 127.0.0.1 inside the namespace: ccusim --live on 8006/8007 (misbehaving: refused,
# stall, garbage, no-dollar, half sentences), itsink on 8080 (503, answers after 1.5 s, refused,
# 200 with the body 2 s late, 200 with a chunk-size line without end),
# RabbitMQ on 5672 with a PLAIN user (stop_app/start_app) and a receiver on "pubsub.position",
# snmpd on 161 with a community of its own (stopped; NoSuchInstance), and the spool directory
# (removed and made again). AMQP password, SNMP community and the IT URL's password are random
# per run; the daemon's whole log is searched for each. Exit status 1 when a criterion fails.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_RUN=600
BUILD_DIR=$ROOT/build/asan
TOOLS_DIR=""
KEEP=0
INJECT_LEAK=0
INNER=0
args=("$@")
while (($#)); do
  case "$1" in
    --seconds) SECONDS_RUN=${2:?--seconds needs a number}; shift 2 ;;
    --build-dir) BUILD_DIR=$(cd "${2:?}" && pwd); shift 2 ;;
    --tools-dir) TOOLS_DIR=$(cd "${2:?}" && pwd); shift 2 ;;
    --keep) KEEP=1; shift ;;
    --inject-leak) INJECT_LEAK=1; shift ;;
    --inner) INNER=1; shift ;;
    -h | --help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "chaos.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $SECONDS_RUN =~ ^[0-9]+$ ]] || { echo "chaos.sh: --seconds needs a whole number" >&2; exit 2; }
if [[ -z $TOOLS_DIR ]]; then
  TOOLS_DIR=$BUILD_DIR
  [[ -x $TOOLS_DIR/tools/ccusim/ccusim && -x $TOOLS_DIR/tools/itsink/itsink ]] ||
    TOOLS_DIR=$ROOT/build/release
fi
POSITION=$BUILD_DIR/service/position/position
CCUSIM=$TOOLS_DIR/tools/ccusim/ccusim
ITSINK=$TOOLS_DIR/tools/itsink/itsink
RMQ=$ROOT/testsupport/amqpbroker/rabbitmq.sh
CHAOS_PY=$ROOT/scripts/lib/chaos.py
PY=/usr/bin/python3 # the one with python3-qpid-proton
# Which sanitizer the daemon was built with: the verdict judges memory where it can be judged.
SANITIZER=$(sed -n 's/^POSITION_SANITIZE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)

# ---------------------------------------------------------------------------------------------
# Outside the namespace: checks, mount points, the inside run, clean-up.
if ((INNER == 0)); then
  for bin in "$POSITION" "$CCUSIM" "$ITSINK"; do
    [[ -x $bin ]] || { echo "chaos.sh: missing $bin (see --help for what to build)" >&2; exit 2; }
  done
  for bin in /usr/sbin/snmpd /usr/lib/rabbitmq/bin/rabbitmq-server; do
    [[ -x $bin ]] || { echo "chaos.sh: missing $bin (scripts/install-deps.sh installs it)" >&2; exit 2; }
  done
  [[ $EUID == 0 ]] || { echo "chaos.sh: needs root (unshare --mount --net)" >&2; exit 2; }
  if ((INJECT_LEAK)) && [[ $SANITIZER == thread ]]; then
    echo "chaos.sh: --inject-leak: a ThreadSanitizer run judges no memory" >&2
    exit 2
  fi
  "$PY" "$CHAOS_PY" schedule "$SECONDS_RUN" >/dev/null || exit 2

  # Mount points must exist; whatever is created here is removed again at the end.
  # shellcheck source=scripts/lib/peers.sh
  source "$ROOT/scripts/lib/peers.sh"
  make_mount_points /opt/share/masterdata /var/lib/check_mk_agent /usr/share/snmp/mibs
  trap remove_mount_points EXIT
  unshare --mount --net --propagation private bash "$0" --inner "${args[@]}" &
  inside=$!
  trap 'kill -TERM $inside 2>/dev/null || true' INT TERM
  while kill -0 "$inside" 2>/dev/null; do wait "$inside" || true; done
  status=0
  wait "$inside" || status=$?
  exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
# shellcheck source=scripts/lib/peers.sh
source "$ROOT/scripts/lib/peers.sh"
WORK=$(mktemp -d /tmp/position-chaos.XXXXXX)
RSU=4711
SPOOL=/var/lib/check_mk_agent/spool
EVENTS=$WORK/events.log
RMQ_DIR=$WORK/rabbitmq
AMQP_USER=chaos
AMQP_PASSWORD=amqp-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
COMMUNITY=tcms-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
IT_PASSWORD=it-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
printf 'AMQP-password %s\nSNMP-community %s\nIT-URL-password %s\n' \
  "$AMQP_PASSWORD" "$COMMUNITY" "$IT_PASSWORD" >"$WORK/secrets"

ccu_pid="" it_pid="" snmpd_pid="" receiver_pid="" position_pid=""
others=() # broker actions and spool watchers running beside the timetable
stopped=no
stop_all() {
  [[ $stopped == yes ]] && return
  stopped=yes
  local pid
  [[ -f $WORK/receiver.pid ]] && receiver_pid=$(cat "$WORK/receiver.pid")
  for pid in "$position_pid" "$ccu_pid" "$it_pid" "$snmpd_pid" "$receiver_pid" "${others[@]}"; do
    [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$position_pid" "$ccu_pid" "$it_pid" "$snmpd_pid" "${others[@]}"; do
    [[ -n $pid ]] && wait "$pid" 2>/dev/null || true
  done
  [[ -f $RMQ_DIR/env.sh ]] && bash "$RMQ" destroy "$RMQ_DIR" >/dev/null 2>&1 || true
  if ((KEEP)); then echo "chaos: work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
event() { echo "$(now_ms) $*" >>"$EVENTS"; }
say() { printf '[%5.1fs] %s\n' "$(awk -v a="$(now_ms)" -v b="$START_MS" 'BEGIN { print (a - b) / 1000 }')" "$*"; }

ip link set lo up
mkdir -p "$WORK/masterdata" "$WORK/mibs" "$WORK/snmp-values"
write_masterdata "$WORK/masterdata" "$RSU"
cp "$ROOT"/testsupport/snmpagent/fixtures/mibs/* "$WORK/mibs/"
mount --bind "$WORK/masterdata" /opt/share/masterdata
mount --bind "$WORK/mibs" /usr/share/snmp/mibs
# A tmpfs above the spool directory, so that the directory itself can be removed and made again.
mount -t tmpfs chaos-spool /var/lib/check_mk_agent
mkdir -p "$SPOOL"

# --- the peers ---------------------------------------------------------------------------------
ccu() { # ccu good|down|stall|garbage|no-dollar|half
  if [[ -n $ccu_pid ]]; then kill -TERM "$ccu_pid" 2>/dev/null || true; wait "$ccu_pid" 2>/dev/null || true; fi
  ccu_pid=""
  case "$1" in
    down) ;;
    good) "$CCUSIM" --live --rate 10 >>"$WORK/ccusim.log" 2>&1 & ccu_pid=$! ;;
    *) "$CCUSIM" --misbehave "$1" >>"$WORK/ccusim.log" 2>&1 & ccu_pid=$! ;;
  esac
}

it() { # it good|503|stall|down|late-body|endless-chunk
  if [[ -n $it_pid ]]; then kill -TERM "$it_pid" 2>/dev/null || true; wait "$it_pid" 2>/dev/null || true; fi
  it_pid=""
  local opts=()
  case "$1" in
    down) return ;;
    503) opts=(--status 503) ;;
    stall) opts=(--delay-ms 1500) ;;
    late-body | endless-chunk) opts=(--misbehave "$1") ;;
  esac
  "$ITSINK" --port 8080 "${opts[@]}" >>"$WORK/it.log" 2>>"$WORK/itsink.err" &
  it_pid=$!
}

write_snmpd_conf "$WORK/snmpd.conf" "$COMMUNITY" "$WORK/snmp-values" "$ROOT"
echo 1 >"$WORK/snmp-values/im0vstValid"
echo 42.5 >"$WORK/snmp-values/im0vstSpeed"
snmpd() { # snmpd start|stop
  if [[ $1 == stop ]]; then
    kill -TERM "$snmpd_pid" 2>/dev/null || true
    wait "$snmpd_pid" 2>/dev/null || true
    snmpd_pid=""
    return
  fi
  exec_snmpd "$WORK/snmpd.conf" "$WORK" >>"$WORK/snmpd.log" 2>&1 &
  snmpd_pid=$!
  local i
  for ((i = 0; i < 50; i++)); do ss -Hlun 'sport = :161' | grep -q . && return; sleep 0.1; done
}

snmp() { # snmp nosuch|back: the speed's value file goes, so the agent answers noSuchInstance
  if [[ $1 == nosuch ]]; then rm -f "$WORK/snmp-values/im0vstSpeed"; else echo 42.5 >"$WORK/snmp-values/im0vstSpeed"; fi
}

rmqctl() { (source "$RMQ_DIR/env.sh" && /usr/lib/rabbitmq/bin/rabbitmqctl -q "$@" >/dev/null 2>&1); }
start_receiver() {
  "$PY" "$ROOT/scripts/demo-amqp-receiver.py" amqp://127.0.0.1:5672 pubsub.position \
    >>"$WORK/amqp.log" 2>>"$WORK/amqp-receiver.err" &
  echo $! >"$WORK/receiver.pid"
}
broker() { # broker stop|start: one worker beside the timetable per round, as rabbitmqctl takes
  # seconds: it stops the broker, waits for the timetable's start (and its own stop) to be done,
  # starts the broker again and then the receiver.
  if [[ $1 == start ]]; then touch "$WORK/broker-start"; return; fi
  rm -f "$WORK/broker-start"
  (
    trap - EXIT
    kill -TERM "$(cat "$WORK/receiver.pid")" 2>/dev/null || true
    rmqctl stop_app
    event broker down
    while [[ ! -e $WORK/broker-start ]]; do sleep 0.1; done
    rmqctl start_app
    event broker up
    start_receiver
  ) &
  others+=($!)
}

spool() { # spool gone|back; after "back" a watcher notes when position.txt is written again
  if [[ $1 == gone ]]; then rm -rf "$SPOOL"; return; fi
  mkdir -p "$SPOOL"
  local mark
  mark=$WORK/spool-mark-$(now_ms)
  touch "$mark"
  (
    trap - EXIT
    for ((i = 0; i < 300; i++)); do
      if [[ $SPOOL/position.txt -nt $mark ]]; then event spool rewritten; exit 0; fi
      sleep 0.1
    done
  ) &
  others+=($!)
}

# The RSS and the part of it that is AddressSanitizer's own, in KiB.
rss_kib() { "$PY" "$CHAOS_PY" rss "$position_pid"; }

# --- start ---------------------------------------------------------------------------------------
"$PY" "$CHAOS_PY" schedule "$SECONDS_RUN" >"$WORK/schedule"
echo "$SANITIZER" >"$WORK/sanitizer"
echo "chaos: $SECONDS_RUN s run of $POSITION; peers starting (the broker takes some seconds)"
bash "$RMQ" init "$RMQ_DIR" 5672 0 25672 4369 >/dev/null
# The daemon's PLAIN user, made with the broker (no rabbitmqctl round trips); the receiver logs in
# anonymously as the same user.
cat >>"$RMQ_DIR/rabbitmq.conf" <<CONF
default_user = $AMQP_USER
default_pass = $AMQP_PASSWORD
amqp1_0.default_user = $AMQP_USER
CONF
sed -i '/^amqp1_0.default_user = guest$/d' "$RMQ_DIR/rabbitmq.conf"
(trap - EXIT; bash "$RMQ" start "$RMQ_DIR" >"$WORK/rabbitmq-start.log" 2>&1) &
rmq_start=$!
others+=("$rmq_start")
ccu good
it good
snmpd start
wait "$rmq_start" || { echo "chaos: RabbitMQ did not start; see $WORK/rabbitmq-start.log" >&2; KEEP=1; exit 1; }
start_receiver

# ASan with its quarantine of freed memory (a use-after-free is caught while the block is in it) and
# LeakSanitizer, whose check at the daemon's exit judges leaks in an ASan run: RSS is not judged
# there, as the sanitizer's allocator keeps what it frees. TSan: report every race and go on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1}
echo "$ASAN_OPTIONS" >"$WORK/asan-options"
preload=()
if ((INJECT_LEAK)); then
  g++ -shared -fPIC -O1 -pthread -o "$WORK/chaos_leak.so" "$ROOT/scripts/lib/chaos_leak.cpp"
  lib=$WORK/chaos_leak.so
  # An ASan daemon needs the sanitizer's runtime first among the preloaded libraries.
  if [[ $SANITIZER == address ]]; then lib=$(ldd "$POSITION" | awk '/libasan/ { print $3 }'):$lib; fi
  preload=(LD_PRELOAD="$lib")
  echo "2048" >"$WORK/injected-leak"
fi
START_MS=$(now_ms)
event run start
env "${preload[@]}" VESK_RSU_NR=$RSU VESK_RSU_TYPE=FLIRT_CHAOS LOG_JSON=true CCU_HOST=127.0.0.1 \
  IT_HOST=127.0.0.1 IM_HOST=127.0.0.1 IM_COMMUNITY="$COMMUNITY" \
  AMQP_URL="amqp://$AMQP_USER:$AMQP_PASSWORD@127.0.0.1:5672" \
  AMQP_CREDENTIAL="$AMQP_USER" AMQP_SECRET="$AMQP_PASSWORD" \
  IT_GNSSDATA_URL="http://position:$IT_PASSWORD@127.0.0.1:8080/v1/gnssdata" \
  IT_SPEEDOVERGROUND_URL="http://position:$IT_PASSWORD@127.0.0.1:8080/v1/rollingstockspeedoverground" \
  IT_STATEDETERMINATION_URL="http://position:$IT_PASSWORD@127.0.0.1:8080/v1/statedetermination" \
  "$POSITION" >"$WORK/position.log" 2>&1 &
position_pid=$!
say "daemon started (PID $position_pid), work folder $WORK"

# --- the timetable -------------------------------------------------------------------------------
alive=yes
while read -r at peer state <&3; do
  due=$((START_MS + 10#${at/./} * 10))
  while (($(now_ms) < due)); do
    if ! kill -0 "$position_pid" 2>/dev/null; then alive=no; break 2; fi
    left=$((due - $(now_ms)))
    ((left > 200)) && left=200
    ((left > 0)) && sleep "0.$(printf '%03d' "$left")"
  done
  case "$peer" in
    ccu | it | snmpd | snmp | spool) "$peer" "$state"; event "$peer" "$state"; say "$peer $state" ;;
    broker) say "broker $state"; broker "$state" ;;
    rss) event rss "$state" "$(rss_kib)" ;;
    end) event run end ;;
  esac
done 3<"$WORK/schedule" </dev/null

if [[ $alive == no ]]; then
  status=0
  wait "$position_pid" || status=$?
  event daemon died "$status"
  say "the daemon ended by itself with status $status"
else
  kill -TERM "$position_pid"
  status=timeout
  for ((i = 0; i < 300; i++)); do
    kill -0 "$position_pid" 2>/dev/null || { status=0; wait "$position_pid" || status=$?; break; }
    sleep 0.1
  done
  if [[ $status == timeout ]]; then kill -KILL "$position_pid" 2>/dev/null || true; fi
  event daemon exit "$status"
  say "daemon stopped: status $status"
fi
position_pid=""
touch "$WORK/broker-start" # a broker worker of a run cut short still starts the broker and ends
for pid in "${others[@]}"; do wait "$pid" 2>/dev/null || true; done
others=()

echo
verdict=0
"$PY" "$CHAOS_PY" report "$WORK" || verdict=1
((verdict == 0)) || KEEP=1
exit "$verdict"
