#!/usr/bin/env bash
# A fleet of real `position` daemons on this machine, with one broker and one IT back end: measures
# the nominal load per unit, how the fleet comes back after a broker restart and an IT outage, and
# its CPU and memory; writes a summary and SVG plots and checks the goals.
#
#   scripts/fleet.sh [--units N] [--seconds S] [--broker-restart AT:FOR] [--it-outage AT:FOR]
#                    [--cluster] [--out DIR] [--build-dir DIR] [--no-check]
#
#   --units N               units (default 50)
#   --seconds S             length of the run from the moment every unit has started (default 120);
#                           longer when a peer returns too late for its goal to be judged
#   --broker-restart AT:FOR stop the broker's application (its listeners close; the Erlang node
#                           stays) at AT s for FOR s
#   --it-outage AT:FOR      the back end answers every PUT with 503 from AT s for FOR s (it stays
#                           reachable, so the plot shows every attempt of the units)
#   --cluster               two broker nodes in one cluster; each unit gets both URLs in AMQP_URL;
#                           the node most units use is stopped at S/2 s
#   --out DIR               output folder: summary.md, figures.json, the SVG plots and the logs
#                           (default: a new /tmp/position-fleet.XXXXXX, printed at the end)
#   --build-dir DIR         where position and ccusim are built (default build/release)
#   --no-check              report the figures but exit 0 when a goal fails (exploratory runs)
#
# Builds nothing. Build first, for example:
#   cmake --preset release && cmake --build --preset release --target position ccusim
# Needs root, rabbitmq-server, snmpd, python3-qpid-proton and python3-matplotlib.
#
# Layout: the script runs in a private network, mount and PID namespace (the hub), which holds the
# broker (0.0.0.0:5672 in the hub; with --cluster also 5673), the IT back end (scripts/lib/fleet.py
# recorder, 0.0.0.0:8080), a consumer of "pubsub.position" and a bridge 10.200.0.1/16. Each unit is
# a network namespace of its own joined to the bridge by a veth pair (its own port 80 for the health
# endpoint), with its own mount namespace (its masterdata and spool folder bound over the usual
# paths), its own ccusim on 127.0.0.1:8006/8007 and unit number 5000+i. Every tenth unit (1, 11,
# 21, ...) is a FLIRT polling its own snmpd; the others are non-FLIRT (GNSS only). A packet probe on
# the bridge counts the units' connection attempts and AMQP transfers per unit. When the hub's
# first process ends, the kernel ends every process in it and the namespaces go with them, so
# nothing is left behind whichever way the run ends; the work folder is removed from outside.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
UNITS=50
SECONDS_RUN=120
BROKER_RESTART=""
IT_OUTAGE=""
CLUSTER=0
OUT=""
BUILD_DIR=""
CHECK=1
INNER=""
args=("$@")
while (($#)); do
  case "$1" in
    --units) UNITS=${2:?--units needs a number}; shift 2 ;;
    --seconds) SECONDS_RUN=${2:?--seconds needs a number}; shift 2 ;;
    --broker-restart) BROKER_RESTART=${2:?--broker-restart needs AT:FOR}; shift 2 ;;
    --it-outage) IT_OUTAGE=${2:?--it-outage needs AT:FOR}; shift 2 ;;
    --cluster) CLUSTER=1; shift ;;
    --out) OUT=${2:?--out needs a folder}; shift 2 ;;
    --build-dir) BUILD_DIR=$(cd "${2:?}" && pwd); shift 2 ;;
    --no-check) CHECK=0; shift ;;
    --inner) INNER=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,36p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fleet.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
die() { echo "fleet.sh: $*" >&2; exit 2; }
[[ $UNITS =~ ^[0-9]+$ ]] && ((UNITS >= 1 && UNITS <= 1000)) || die "--units needs a number from 1 to 1000"
[[ $SECONDS_RUN =~ ^[0-9]+$ ]] && ((SECONDS_RUN >= 10)) || die "--seconds needs a whole number of at least 10"
for w in "$BROKER_RESTART" "$IT_OUTAGE"; do
  [[ -z $w || $w =~ ^[0-9]+:[0-9]+$ ]] || die "a window is AT:FOR in whole seconds, not $w"
  [[ -z $w ]] || ((${w%:*} + ${w#*:} < SECONDS_RUN)) || die "the window $w ends after the run"
done
if ((CLUSTER)) && [[ -n $BROKER_RESTART ]]; then die "--cluster stops a node itself; leave out --broker-restart"; fi
if [[ -z $BUILD_DIR ]]; then
  BUILD_DIR=$ROOT/build/release
fi
POSITION=$BUILD_DIR/service/position/position
CCUSIM=$BUILD_DIR/tools/ccusim/ccusim
RMQ=$ROOT/testsupport/amqpbroker/rabbitmq.sh
FLEET_PY=$ROOT/scripts/lib/fleet.py
PY=/usr/bin/python3 # the one with python3-qpid-proton and matplotlib

# ---------------------------------------------------------------------------------------------
# Outside the hub: checks, mount points, the work folder, the hub, the report.
if [[ -z $INNER ]]; then
  for bin in "$POSITION" "$CCUSIM"; do
    [[ -x $bin ]] || die "missing $bin (see --help for what to build)"
  done
  for bin in /usr/sbin/snmpd /usr/lib/rabbitmq/bin/rabbitmq-server; do
    [[ -x $bin ]] || die "missing $bin (scripts/install-deps.sh installs it)"
  done
  "$PY" -c 'import proton, matplotlib' 2>/dev/null || die "python3-qpid-proton or python3-matplotlib missing (scripts/install-deps.sh)"
  [[ $EUID == 0 ]] || die "needs root (namespaces, veth pairs, mounts)"
  # shellcheck source=scripts/lib/peers.sh
  source "$ROOT/scripts/lib/peers.sh"
  if [[ -z $OUT ]]; then OUT=$(mktemp -d /tmp/position-fleet.XXXXXX); fi
  mkdir -p "$OUT"
  OUT=$(cd "$OUT" && pwd)
  WORK=$(mktemp -d /tmp/position-fleet-work.XXXXXX)
  make_mount_points /opt/share/masterdata /var/lib/check_mk_agent/spool /usr/share/snmp/mibs /run/netns
  cleanup() {
    rm -rf "$WORK"
    remove_mount_points
  }
  trap cleanup EXIT
  # The hub: PID 1 of its PID namespace is the inner script; --kill-child ends it if this shell
  # goes, and its end ends every process of the namespace.
  unshare --mount --net --pid --fork --kill-child=TERM --mount-proc --propagation private \
    bash "$0" --inner "$WORK" "${args[@]}" &
  hub=$!
  # unshare ignores SIGINT and SIGTERM while it waits: the hub's first process is told directly.
  stop_hub() { kill -TERM $(cat "/proc/$hub/task/$hub/children" 2>/dev/null) 2>/dev/null || true; }
  trap stop_hub INT TERM
  while kill -0 "$hub" 2>/dev/null; do wait "$hub" || true; done
  status=0
  wait "$hub" || status=$?
  if [[ -f $WORK/events.log ]] && grep -q ' health ' "$WORK/events.log"; then
    mkdir -p "$OUT/logs"
    cp -r "$WORK"/units "$WORK"/*.log "$WORK"/*.tsv "$OUT/logs/" 2>/dev/null || true
    check=()
    ((CHECK)) || check=(--no-check)
    status=0
    "$PY" "$FLEET_PY" report "$WORK" "$OUT" "${check[@]}" "bash scripts/fleet.sh ${args[*]}" || status=$?
  elif ((status == 0)); then
    status=1
  fi
  echo "fleet: output in $OUT"
  exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the hub.
# shellcheck source=scripts/lib/peers.sh
source "$ROOT/scripts/lib/peers.sh"
WORK=$INNER
EVENTS=$WORK/events.log
HUB_IP=10.200.0.1
PORTS=(5672)
((CLUSTER)) && PORTS=(5672 5673)

children=() # the hub's own helpers, ended at the end (the namespace would end them anyway)
stop_all() {
  local pid
  trap - EXIT INT TERM
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for port in "${PORTS[@]}"; do
    [[ -f $WORK/rabbitmq-$port/env.sh ]] && bash "$RMQ" destroy "$WORK/rabbitmq-$port" >/dev/null 2>&1 || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
event() { echo "$(now_ms) $*" >>"$EVENTS"; }
say() { echo "fleet: $*"; }
unit_ip() { echo "10.200.$((1 + $1 / 200)).$((10 + $1 % 200))"; }
is_flirt() { (($1 % 10 == 1)); }

# --- the hub's network and shared mounts ----------------------------------------------------------
ip link set lo up
mount -t tmpfs fleet-netns /run/netns
ip link add br0 type bridge
ip addr add "$HUB_IP/16" dev br0
ip link set br0 up
mkdir -p "$WORK/mibs" "$WORK/units" "$WORK/unit" "$WORK/snmp-values"
cp "$ROOT"/testsupport/snmpagent/fixtures/mibs/* "$WORK/mibs/"
mount --bind "$WORK/mibs" /usr/share/snmp/mibs
echo 1 >"$WORK/snmp-values/im0vstValid"
echo 42.5 >"$WORK/snmp-values/im0vstSpeed"

# --- the broker (or two nodes in one cluster) -----------------------------------------------------
rmqctl() { # rmqctl PORT ARGS...
  local port=$1
  shift
  (source "$WORK/rabbitmq-$port/env.sh" && timeout 60 /usr/lib/rabbitmq/bin/rabbitmqctl -q "$@" >/dev/null 2>&1)
}
cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
for port in "${PORTS[@]}"; do
  dir=$WORK/rabbitmq-$port
  bash "$RMQ" init "$dir" "$port" 0 $((port + 20000)) 4369 >/dev/null
  # Units reach the broker over the bridge and log in anonymously as guest, which must therefore
  # not be held to loopback.
  sed -i "s/^listeners.tcp.default = .*/listeners.tcp.default = $port/; s/^loopback_users.guest = .*/loopback_users.guest = false/" "$dir/rabbitmq.conf"
  printf '%s' "$cookie" >"$dir/.erlang.cookie"
  chmod 400 "$dir/.erlang.cookie"
done
say "starting ${#PORTS[@]} broker node(s) and $UNITS units"
(trap - EXIT; bash "$RMQ" start "$WORK/rabbitmq-5672" >"$WORK/rabbitmq-start.log" 2>&1) &
rmq_start=$!

# --- the IT back end and the probe ----------------------------------------------------------------
"$PY" "$FLEET_PY" recorder 8080 "$WORK/it.log" "$WORK/it-down" 2>>"$WORK/recorder.err" &
children+=($!)
"$PY" "$FLEET_PY" sniff br0 "$WORK/sniff.log" "${PORTS[@]}" 2>>"$WORK/sniff.err" &
children+=($!)

# --- the units ------------------------------------------------------------------------------------
amqp_url=""
for port in "${PORTS[@]}"; do amqp_url+="${amqp_url:+,}amqp://$HUB_IP:$port"; done
pids=()
for ((i = 1; i <= UNITS; i++)); do
  nr=$((5000 + i))
  ns=u$i
  dir=$WORK/unit/$i
  mkdir -p "$dir/spool"
  write_masterdata "$dir/masterdata" "$nr"
  ip netns add "$ns"
  ip link add "v$i" type veth peer name eth0 netns "$ns"
  ip link set "v$i" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "$(unit_ip "$i")/16" dev eth0
  ip -n "$ns" link set eth0 up
  ip netns exec "$ns" "$CCUSIM" --live >"$dir/ccusim.log" 2>&1 &
  children+=($!)
  type=GTW
  if is_flirt "$i"; then
    type=FLIRT3
    write_snmpd_conf "$dir/snmpd.conf" public "$WORK/snmp-values" "$ROOT"
    ip netns exec "$ns" bash -c 'source "$1"; exec_snmpd "$2" "$3"' _ "$ROOT/scripts/lib/peers.sh" \
      "$dir/snmpd.conf" "$dir" >"$dir/snmpd.log" 2>&1 &
    children+=($!)
  fi
  # `ip netns exec` gives the unit a mount namespace of its own, in which its folders are bound.
  ip netns exec "$ns" env -i PATH="$PATH" VESK_RSU_NR=$nr VESK_RSU_TYPE=$type LOG_JSON=true \
    CCU_HOST=127.0.0.1 IT_HOST=$HUB_IP IM_HOST=127.0.0.1 IM_COMMUNITY=public AMQP_URL="$amqp_url" \
    bash -c 'mount --bind "$1/masterdata" /opt/share/masterdata &&
             mount --bind "$1/spool" /var/lib/check_mk_agent/spool && exec "$2"' _ "$dir" "$POSITION" \
    >"$WORK/units/$nr.log" 2>&1 &
  pids+=($!)
  children+=($!)
  echo "$nr $(unit_ip "$i") $type $!" >>"$WORK/units.tsv"
done

wait "$rmq_start" || { say "RabbitMQ did not start; see $WORK/rabbitmq-start.log"; exit 1; }
if ((CLUSTER)); then
  bash "$RMQ" start "$WORK/rabbitmq-5673" >>"$WORK/rabbitmq-start.log" 2>&1 || { say "the second node did not start"; exit 1; }
  rmqctl 5673 stop_app && rmqctl 5673 join_cluster position-test-5672@localhost && rmqctl 5673 start_app ||
    { say "the second node did not join the cluster"; exit 1; }
fi
start_consumer() {
  "$PY" "$ROOT/scripts/demo-amqp-receiver.py" "amqp://127.0.0.1:$1" pubsub.position \
    >>"$WORK/amqp-received.log" 2>>"$WORK/amqp-receiver.err" &
  consumer=$!
  children+=($consumer)
}
start_consumer 5672
# Units whose first deliveries failed while the fleet started (the broker not yet up, the machine
# busy) rest in their circuit breakers: the run begins once every unit delivers on both paths.
say "waiting until every unit delivers GNSS data and publishes"
"$PY" "$FLEET_PY" settled "$WORK" 150 || say "the run begins anyway"

START_MS=$(now_ms)
event start
say "units started; run of $SECONDS_RUN s begins"
sleep_until() { # sleep_until S: until S seconds after the start
  local left
  while left=$((START_MS + $1 * 1000 - $(now_ms))) && ((left > 0)); do
    ((left > 1000)) && left=1000
    sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"
  done
}
# Open connections at the broker ports, once a second (for the plot).
(
  trap - EXIT
  filter=""
  for port in "${PORTS[@]}"; do filter+="${filter:+ or }sport = :$port"; done
  while :; do echo "$(now_ms) $(ss -Htn state established "( $filter )" | wc -l)"; sleep 1; done >>"$WORK/connections.log"
) &
children+=($!)

if [[ -n $BROKER_RESTART ]]; then
  (
    trap - EXIT
    at=${BROKER_RESTART%:*} for=${BROKER_RESTART#*:}
    sleep_until "$at"
    event broker down
    kill -TERM "$consumer" 2>/dev/null || true
    rmqctl 5672 stop_app
    sleep_until $((at + for))
    rmqctl 5672 start_app
    event broker up
    say "broker stopped at $at s, back at $((($(now_ms) - START_MS) / 1000)) s"
    exec "$PY" "$ROOT/scripts/demo-amqp-receiver.py" amqp://127.0.0.1:5672 pubsub.position \
      >>"$WORK/amqp-received.log" 2>>"$WORK/amqp-receiver.err"
  ) &
  children+=($!)
fi
if [[ -n $IT_OUTAGE ]]; then
  (
    trap - EXIT
    at=${IT_OUTAGE%:*} for=${IT_OUTAGE#*:}
    sleep_until "$at"
    touch "$WORK/it-down"
    event it down
    sleep_until $((at + for))
    rm -f "$WORK/it-down"
    event it up
    say "IT back end answered 503 from $at s to $((at + for)) s"
  ) &
  children+=($!)
fi
if ((CLUSTER)); then
  (
    trap - EXIT
    sleep_until $((SECONDS_RUN / 2))
    # The node most units are connected to goes; the other stays.
    declare -A count
    for port in "${PORTS[@]}"; do count[$port]=$(ss -Htn state established "( sport = :$port ) and dst 10.200.0.0/16" | wc -l); done
    stop=5672 other=5673
    ((count[5673] > count[5672])) && stop=5673 other=5672
    for ((i = 1; i <= UNITS; i++)); do echo "$((5000 + i)) $(wc -l <"$WORK/units/$((5000 + i)).log")"; done >"$WORK/logmark.tsv"
    event node down "$stop" "$other"
    bash "$RMQ" stop "$WORK/rabbitmq-$stop" >/dev/null 2>&1
    say "cluster node on port $stop (${count[$stop]} connections) stopped at $((SECONDS_RUN / 2)) s"
    # The queue lived on the stopped node: a consumer on the other declares it there again.
    exec "$PY" "$ROOT/scripts/demo-amqp-receiver.py" "amqp://127.0.0.1:$other" pubsub.position \
      >>"$WORK/amqp-received.log" 2>>"$WORK/amqp-receiver.err"
  ) &
  children+=($!)
fi

# A run that ends sooner after a peer's return than that return's goal allows (every unit back
# within 30 s of the broker, within 70 s of the IT back end) goes on until the goal can be judged.
END_S=$SECONDS_RUN
if [[ -n $BROKER_RESTART ]]; then
  b=$((${BROKER_RESTART%:*} + ${BROKER_RESTART#*:} + 35))
  ((b > END_S)) && END_S=$b
fi
if [[ -n $IT_OUTAGE ]]; then
  b=$((${IT_OUTAGE%:*} + ${IT_OUTAGE#*:} + 75))
  ((b > END_S)) && END_S=$b
fi
((END_S > SECONDS_RUN)) && say "the run goes on to $END_S s, so that every unit's return can be judged"

sleep_until 5
event usage begin $("$PY" "$FLEET_PY" usage "${pids[@]}")
sleep_until "$END_S"
event usage end $("$PY" "$FLEET_PY" usage "${pids[@]}") $(cut -d' ' -f1-3 /proc/loadavg)
event end
# Where each unit's log stands at the end: what the teardown makes them log is not the run's.
for ((i = 1; i <= UNITS; i++)); do echo "$((5000 + i)) $(wc -l <"$WORK/units/$((5000 + i)).log")"; done >"$WORK/logend.tsv"
answered=$(for ((i = 1; i <= UNITS; i++)); do unit_ip "$i"; done |
  xargs -P 25 -I{} curl -s -o /dev/null -w '%{http_code}\n' --max-time 5 http://{}/livez | grep -c '^200$' || true)
event health "$answered" "$UNITS"
dead=0
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || dead=$((dead + 1)); done
((dead == 0)) || say "$dead of $UNITS daemons ended before the end of the run"
say "run over; stopping"
exit 0
