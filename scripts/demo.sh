#!/usr/bin/env bash
# The Position service on a simulated train, in one command (Debian 12, as root):
#   bash scripts/demo.sh [--seconds N] [--no-amqp] [--build-dir DIR]
# Installs what is missing, builds the service and the tools (in build/release, or DIR), then runs,
# in a private network and mount namespace (so port 80, 161 and 8080 and the service's fixed
# folders stay private):
#   ccusim   replays a real NMEA recording as antennas GNSS1 (:8006) and GNSS2 (:8007), each fix
#            stamped with the time it is sent (--live), as a receiver on the train would
#   itsink   the IT back end on :8080, one line per message received
#   snmpd    the TCMS agent on :161 with the test STADLER-IM-MIB, serving a speed profile
#            (standstill, accelerating, cruising, braking, standstill again)
#   RabbitMQ the AMQP broker on :5672 with a receiver on "pubsub.position" (skipped with --no-amqp
#            or when RabbitMQ is not installed; the broker needs some seconds to come up, and the
#            service connects to it once it is there)
#   position with masterdata naming both antennas and a spool folder of its own.
# Once the peers are up, position-check prints its commissioning table; then the service starts.
# Every row of it is ok: a failed or warning row ends the demo with status 1, since it means the
# demo's own set-up is broken.
# Prints a summary line every 3 s; Ctrl-C (or the end of --seconds) stops everything it started.
# The logs stay in the work folder it names at the end.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
ROOT=$PWD

seconds=0
amqp=yes
build_dir=$ROOT/build/release
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --no-amqp) amqp=no; shift ;;
    --build-dir)
      build_dir=${2:?--build-dir needs a folder}
      [[ $build_dir == /* ]] || build_dir=$caller/$build_dir
      shift 2
      ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ ]] || { echo "demo.sh: --seconds needs a whole number" >&2; exit 2; }
# What the inside run gets: the same choices, the build folder as an absolute path.
args=(--seconds "$seconds" --build-dir "$build_dir")
[[ $amqp == yes ]] || args+=(--no-amqp)

FIXED_DIRS=(/opt/share/masterdata /var/lib/check_mk_agent/spool /usr/share/snmp/mibs)

# ---------------------------------------------------------------------------------------------
# Outside the namespace: install, build, create the mount points, run the inside, clean up.
if [[ ${POSITION_DEMO_INSIDE:-} != 1 ]]; then
  [[ $EUID == 0 ]] || { echo "demo.sh: run as root (it uses private namespaces and bind mounts)" >&2; exit 1; }
  bash scripts/install-deps.sh
  cmake --preset release -B "$build_dir" >/dev/null
  cmake --build "$build_dir" --target position position-check ccusim itsink

  # Bind mounts need existing targets; whatever is created here is removed again at the end.
  # shellcheck source=scripts/lib/peers.sh
  source scripts/lib/peers.sh
  make_mount_points "${FIXED_DIRS[@]}"
  trap remove_mount_points EXIT

  POSITION_DEMO_INSIDE=1 unshare --mount --net --propagation private bash "$0" "${args[@]}" &
  inside=$!
  # Ctrl-C reaches both shells; the inside one stops its processes and exits.
  trap 'kill -TERM $inside 2>/dev/null || true' INT TERM
  # A wait cut short by the trap returns early; the last one gives the inside's status.
  while kill -0 "$inside" 2>/dev/null; do wait "$inside" || true; done
  status=0
  wait "$inside" || status=$?
  exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
BIN=$build_dir
WORK=$(mktemp -d /tmp/position-demo.XXXXXX)
RSU=4711
pids=()
rmq_dir=""

stopped=no
stop_all() {
  [[ $stopped == yes ]] && return
  stopped=yes
  echo
  echo "demo: stopping"
  # The service removes its spool files when it stops: the last ones are kept aside to look at.
  mkdir -p "$WORK/spool-at-stop"
  cp -p "$WORK"/spool/*.txt "$WORK/spool-at-stop/" 2>/dev/null || true
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -n $rmq_dir && -f $rmq_dir/env.sh ]]; then
    bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" destroy "$rmq_dir" >/dev/null 2>&1 || true
  fi
  echo "demo: logs in $WORK"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

ip link set lo up

# shellcheck source=scripts/lib/peers.sh
source "$ROOT/scripts/lib/peers.sh"
# Masterdata: one rolling-stock item file in force, with both antennas of unit $RSU.
mkdir -p "$WORK/masterdata" "$WORK/spool" "$WORK/mibs" "$WORK/snmp-values"
write_masterdata "$WORK/masterdata" "$RSU"
cp "$ROOT"/testsupport/snmpagent/fixtures/mibs/* "$WORK/mibs/"
mount --bind "$WORK/masterdata" /opt/share/masterdata
mount --bind "$WORK/spool" /var/lib/check_mk_agent/spool
mount --bind "$WORK/mibs" /usr/share/snmp/mibs

start() { # start NAME LOGFILE COMMAND...: runs in the background, remembered for the stop
  local log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  pids+=($!)
}

# --live: the recording's fixes are hours old; rewritten to the moment of sending they are current.
start ccusim "$WORK/ccusim.log" "$BIN/tools/ccusim/ccusim" --live
start itsink "$WORK/it.log" "$BIN/tools/itsink/itsink" --port 8080

# The TCMS agent: one value file per scalar, read by the pass script on every GET.
echo 1 >"$WORK/snmp-values/im0vstValid"
echo 0.0 >"$WORK/snmp-values/im0vstSpeed"
write_snmpd_conf "$WORK/snmpd.conf" public "$WORK/snmp-values" "$ROOT"
exec_snmpd "$WORK/snmpd.conf" "$WORK" >"$WORK/snmpd.log" 2>&1 &
pids+=($!)

# The speed profile in km/h, one value a second: 4 s standing, up to 80, 4 s cruising, down, again.
speed_profile() {
  local profile=(0 0 0 0 5 10 20 30 40 50 60 70 80 80 80 80 80 70 60 50 40 30 20 10 5 2 0)
  while :; do
    for v in "${profile[@]}"; do
      echo "$v.0" >"$WORK/snmp-values/im0vstSpeed.new"
      mv "$WORK/snmp-values/im0vstSpeed.new" "$WORK/snmp-values/im0vstSpeed"
      sleep 1
    done
  done
}
speed_profile &
pids+=($!)

amqp_url=""
if [[ $amqp == yes && -x /usr/lib/rabbitmq/bin/rabbitmq-server ]]; then
  rmq_dir=$WORK/rabbitmq
  amqp_url=amqp://127.0.0.1:5672
  bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" init "$rmq_dir" 5672 0 25672 4369 >/dev/null
  # In the background: the service starts at once and connects when the broker is up.
  (
    bash "$ROOT/testsupport/amqpbroker/rabbitmq.sh" start "$rmq_dir" >"$WORK/rabbitmq-start.log" 2>&1 &&
      exec /usr/bin/python3 "$ROOT/scripts/demo-amqp-receiver.py" amqp://127.0.0.1:5672 pubsub.position
  ) >"$WORK/amqp.log" 2>"$WORK/amqp-receiver.err" &
  pids+=($!)
else
  amqp=no
fi

unit_env=(VESK_RSU_NR=$RSU VESK_RSU_TYPE=FLIRT_DEMO LOG_JSON=true ENV=development
  CCU_HOST=127.0.0.1 IT_HOST=127.0.0.1 IM_HOST=127.0.0.1 AMQP_URL="$amqp_url")

# The commissioning check, once the peers listen (the broker takes some seconds).
wait_listening() { # wait_listening PROTO PORT SECONDS
  local i
  for ((i = 0; i < $3 * 10; i++)); do ss -Hln"$1" "sport = :$2" | grep -q . && return 0; sleep 0.1; done
  return 1
}
wait_listening t 8006 5 || true
wait_listening t 8080 5 || true
wait_listening u 161 5 || true
[[ $amqp == yes ]] && { wait_listening t 5672 60 || echo "demo: RabbitMQ is not up yet"; }
echo "demo: position-check, before the service starts"
# An empty settings file, so that the machine's /etc/default/position is not read; --strict: a
# warning row fails the exit status too.
: >"$WORK/position.env"
check_status=0
env -i PATH="$PATH" "${unit_env[@]}" "$BIN/service/position-check/position-check" \
  --env-file "$WORK/position.env" --strict || check_status=$?
echo
if ((check_status != 0)); then
  echo "demo: FAILED: position-check exited with status $check_status: the table above should" \
    "show 0 failed and 0 warnings" >&2
  exit 1
fi

start position "$WORK/position.log" env "${unit_env[@]}" "$BIN/service/position/position"
position_pid=${pids[-1]}

count() { grep -c "$1" "$2" 2>/dev/null || true; }
last_field() { # last_field FILE KEY: the last "KEY":value in FILE
  grep -o "\"$2\":[^,}]*" "$1" 2>/dev/null | tail -1 | cut -d: -f2- | tr -d '"' || true
}

echo "demo: running in $WORK (unit $RSU); Ctrl-C stops it"
echo "demo: itsink prints every message to $WORK/it.log; the service logs to $WORK/position.log"
started=$SECONDS
while :; do
  sleep 3 &
  wait $! || true
  if ! kill -0 "$position_pid" 2>/dev/null; then
    # Ctrl-C reaches the service too: it ends with status 0 then.
    status=0
    wait "$position_pid" || status=$?
    echo "demo: the service ended with status $status; see $WORK/position.log"
    exit "$status"
  fi
  fixes=$(count 'Received NMEA sentence \[\$..GGA' "$WORK/position.log")
  gnss=$(count ' /v1/gnssdata ' "$WORK/it.log")
  speed=$(count ' /v1/rollingstockspeedoverground ' "$WORK/it.log")
  state=$(count ' /v1/statedetermination ' "$WORK/it.log")
  failures=$(count '"level":"\(error\|warning\|fatal\)"' "$WORK/position.log")
  amqp_text="off"
  [[ $amqp == yes ]] && amqp_text=$(count '"body"' "$WORK/amqp.log")
  lat=$(last_field "$WORK/it.log" latitude)
  lon=$(last_field "$WORK/it.log" longitude)
  kmh=$(last_field "$WORK/it.log" rollingStockSpeedOverGround)
  near=$(grep ' /v1/statedetermination ' "$WORK/it.log" 2>/dev/null | tail -1 |
    grep -o '"value":"[A-Za-z]*"' | cut -d'"' -f4 || true)
  printf '[%4ds] GGA received %s | IT gnssdata %s, speed %s, state %s | AMQP %s | errors+warnings %s | last %s, %s | %s km/h %s\n' \
    $((SECONDS - started)) "$fixes" "$gnss" "$speed" "$state" "$amqp_text" "$failures" \
    "${lat:--}" "${lon:--}" "${kmh:--}" "${near:-}"
  if ((seconds > 0 && SECONDS - started >= seconds)); then exit 0; fi
done
