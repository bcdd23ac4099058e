#!/usr/bin/env bash
# The packaged service end to end. Builds the Debian package from the build tree, unpacks it into a
# scratch root and runs its /usr/bin/position, with the environment file it ships, in a private
# mount and network namespace against every peer at once:
#   ccusim   the control unit, antennas GNSS1 (:8006) and GNSS2 (:8007) at 10 fixes a second
#   itsink   the IT back end on :8080
#   RabbitMQ the broker on :5672 with a receiver on "pubsub.position", a PLAIN user of its own
#   snmpd    the TCMS agent on :161 with the test MIB, a community of its own, the train rolling
#   a NOTIFY_SOCKET, as systemd gives it, that records what the service tells systemd
# Checks: positions, speeds and near-stop states reach the IT back end and positions the broker;
# systemd hears READY=1 after the started line and WATCHDOG=1 again and again; both spool files are
# written; SIGTERM ends the service with status 0; no sanitizer report and no secret in its output.
#   package_e2e_test.sh BINARY_DIR        (root; exits 77, "skipped", without unshare)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)

if [[ ${POSITION_E2E_INSIDE:-} != 1 ]]; then
  binary_dir=$(cd "$1" && pwd)
  if [[ $EUID != 0 ]] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "SKIP: needs root, unshare and ip"
    exit 77
  fi
  [[ -x /usr/lib/rabbitmq/bin/rabbitmq-server && -x /usr/sbin/snmpd ]] ||
    { echo "FAIL: RabbitMQ and snmpd must be installed (scripts/install-deps.sh)" >&2; exit 1; }
  scratch=$(mktemp -d /tmp/position-e2e.XXXXXX)
  # shellcheck source=packaging/tests/package_lib.sh
  source "$here/package_lib.sh"
  deb=$(build_package "$binary_dir" "$scratch/out") || exit 1
  dpkg -x "$deb" "$scratch/root"

  # Bind mounts need existing targets; what is created here is removed again at the end.
  # shellcheck source=scripts/lib/peers.sh
  source "$root_dir/scripts/lib/peers.sh"
  make_mount_points /opt/share/masterdata /var/lib/check_mk_agent/spool /usr/share/snmp/mibs
  status=0
  POSITION_E2E_INSIDE=1 unshare --mount --net --propagation private \
    bash "$0" "$binary_dir" "$scratch" || status=$?
  remove_mount_points
  if [[ $status == 0 ]]; then rm -rf "$scratch"; else echo "logs kept in $scratch" >&2; fi
  exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
# shellcheck source=scripts/lib/peers.sh
source "$root_dir/scripts/lib/peers.sh"
binary_dir=$1
work=$2
position=$work/root/usr/bin/position
rsu=4711
amqp_password=e2e-amqp-$RANDOM$RANDOM
community=e2e-community-$RANDOM$RANDOM
pids=()
rmq_dir=$work/rabbitmq

stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for i in "${pids[@]}"; do wait "$i" 2>/dev/null || true; done
  [[ -f $rmq_dir/env.sh ]] && bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" destroy "$rmq_dir" \
    >/dev/null 2>&1 || true
}
trap stop_all EXIT
failures=0
check() { # check DESCRIPTION COMMAND...: prints ok or FAIL
  if "${@:2}"; then echo "ok    $1"; else echo "FAIL  $1"; failures=$((failures + 1)); fi
}
# wait_for SECONDS COMMAND...: true once COMMAND succeeds
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}
count() { grep -c -- "$1" "$2" 2>/dev/null || true; }
at_least() { (($(count "$2" "$3") >= $1)); }

ip link set lo up
mkdir -p "$work/masterdata" "$work/spool" "$work/mibs" "$work/snmp-values" "$work/snmp-persist"
write_masterdata "$work/masterdata" "$rsu"
cp "$root_dir"/testsupport/snmpagent/fixtures/mibs/* "$work/mibs/"
mount --bind "$work/masterdata" /opt/share/masterdata
mount --bind "$work/spool" /var/lib/check_mk_agent/spool
mount --bind "$work/mibs" /usr/share/snmp/mibs

start() { # start LOGFILE COMMAND...: in the background, stopped at the end
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
}

# The broker first: it takes the longest to come up.
bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" init "$rmq_dir" 5672 0 25672 4369 >/dev/null
bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" start "$rmq_dir" >"$work/rabbitmq-start.log" 2>&1 ||
  { cat "$work/rabbitmq-start.log" >&2; echo "FAIL  RabbitMQ did not start"; exit 1; }
bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" add-user "$rmq_dir" position "$amqp_password" \
  >/dev/null
start "$work/amqp.log" /usr/bin/python3 "$root_dir/scripts/demo-amqp-receiver.py" \
  amqp://127.0.0.1:5672 pubsub.position

start "$work/ccusim.log" "$binary_dir/tools/ccusim/ccusim" --rate 10
start "$work/it.log" "$binary_dir/tools/itsink/itsink" --port 8080

echo 1 >"$work/snmp-values/im0vstValid"
echo 42.5 >"$work/snmp-values/im0vstSpeed"
write_snmpd_conf "$work/snmpd.conf" "$community" "$work/snmp-values" "$root_dir"
chmod 600 "$work/snmpd.conf"
exec_snmpd "$work/snmpd.conf" "$work" >"$work/snmpd.log" 2>&1 &
pids+=($!)

# What systemd would hear on its notification socket, one datagram a line.
notify_socket=$work/notify.sock
start "$work/notify.log" /usr/bin/python3 -u -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
while True:
    print(s.recv(4096).decode(errors="replace").replace("\n", " "), flush=True)
' "$notify_socket"
wait_for 10 test -S "$notify_socket"

# The service as its unit runs it: the unit's own settings (Environment=, LOG_JSON=true among
# them), the shipped environment file over them, then this machine's settings.
(
  while IFS= read -r assignment; do
    export "${assignment?}"
  done < <(sed -n 's/^Environment=//p' "$work/root/lib/systemd/system/position.service")
  set -a
  # shellcheck disable=SC1091
  source "$work/root/etc/default/position"
  VESK_RSU_NR=$rsu VESK_RSU_TYPE=FLIRT_E2E CCU_HOST=127.0.0.1 IT_HOST=127.0.0.1 IM_HOST=127.0.0.1
  IM_COMMUNITY=$community AMQP_URL=amqp://127.0.0.1:5672 AMQP_CREDENTIAL=position
  AMQP_SECRET=$amqp_password
  NOTIFY_SOCKET=$notify_socket WATCHDOG_USEC=2000000 WATCHDOG_PID=$BASHPID
  set +a
  exec "$position"
) >"$work/position.log" 2>&1 &
position_pid=$!

started='Zerdin Position service started\.'
check "the service logs its started line" wait_for 30 at_least 1 "$started" "$work/position.log"
check "systemd hears READY=1" wait_for 10 at_least 1 'READY=1' "$work/notify.log"
check "the log is JSON, as the unit sets it" \
  at_least 1 '^{.*"message":"Zerdin Position service started\."' "$work/position.log"
# Deliveries for some seconds, on every route.
check "positions reach the IT back end" wait_for 30 at_least 5 ' /v1/gnssdata ' "$work/it.log"
check "speeds reach the IT back end" \
  wait_for 30 at_least 3 ' /v1/rollingstockspeedoverground ' "$work/it.log"
check "near-stop states reach the IT back end" \
  wait_for 30 at_least 3 ' /v1/statedetermination ' "$work/it.log"
check "positions reach the broker" wait_for 30 at_least 3 '"body"' "$work/amqp.log"
check "the speed is the agent's" grep -q '"rollingStockSpeedOverGround":"42.5"' "$work/it.log"
check "the train counts as rolling" grep -q '"value":"Rolling"' "$work/it.log"
check "systemd hears WATCHDOG=1 again and again" wait_for 10 at_least 3 'WATCHDOG=1' "$work/notify.log"
check "the metrics spool file is written" wait_for 15 test -s /var/lib/check_mk_agent/spool/position.txt
check "the statistics spool file is written" \
  wait_for 15 test -s /var/lib/check_mk_agent/spool/position_stats.txt
check "the service still runs" kill -0 "$position_pid"
check "READY=1 is sent once" test "$(count 'READY=1' "$work/notify.log")" = 1

kill -TERM "$position_pid"
status=0
wait "$position_pid" || status=$?
check "SIGTERM ends the service with status 0 (got $status)" test "$status" = 0
check "the service logs its shutdown" grep -q 'Zerdin Position service shutting down\.' "$work/position.log"
check "no sanitizer report" bash -c "! grep -E 'Sanitizer|runtime error:' '$work/position.log'"
for secret in "$amqp_password" "$community"; do
  check "no secret in the log ($(echo "$secret" | cut -d- -f2))" \
    bash -c "! grep -qF -- '$secret' '$work/position.log'"
done

if ((failures > 0)); then
  echo "--- service log (last 40 lines)"
  tail -40 "$work/position.log"
  echo "--- notify"
  cat "$work/notify.log"
  echo "FAIL: $failures checks"
  exit 1
fi
echo "PASS"
