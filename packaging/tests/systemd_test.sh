#!/usr/bin/env bash
# The Debian package as a train gets it, under a real systemd. Boots systemd in a container on a
# writable overlay of this machine's root (the machine itself stays untouched), with only its own
# loopback, installs the package there with dpkg -i, fills in /etc/default/position, starts the
# peers (systemd_peers.sh) and drives the unit with systemctl:
#   - not configured yet (the package's environment file): a start is skipped, the unit inactive
#     and not failed, one line in the journal says why;
#   - start: active (running) once READY=1 came, the started line in the journal, in JSON (the
#     unit's LOG_JSON=true) and with the package's version; positions, speeds and near-stop states
#     at the IT back end, messages at the broker;
#   - the spool files are replaced by rename at every flush (new inode), no temporary file stays;
#     the local checks' file is there, `systemctl status` shows the STATUS= summary line and
#     /metricz answers in Prometheus's text format to Accept: text/plain;
#   - a neighbour holding 1,500 connections to port 80 for 30 s (connflood): the soft descriptor
#     limit is the unit's, /livez answers within 1 s, positions, messages and spool files go on,
#     both antennas' lines dropped meanwhile are dialled again, the descriptors stay bounded and
#     come back afterwards; the figures are printed;
#   - the watchdog (WatchdogSec=30s): a 5 s stall of standard error does not restart the service, a
#     main thread held still for longer than 30 s does;
#   - stop: exit status 0 and the shutdown line; SIGKILL: restarted; a reinstall (upgrade) restarts
#     the running service; an upgrade to a package whose environment file template changed, with
#     apt-get under DEBIAN_FRONTEND=noninteractive and --force-confold, asks nothing, keeps the
#     operator's file byte for byte and restarts the service;
#   - identity left out or blank: a restart is skipped, inactive and not failed; a boolean that is
#     no boolean: the unit fails with exit status 2 and is not restarted;
#   - LOG_JSON=false in the environment file overrides the unit's LOG_JSON=true;
#   - systemd-analyze security: the exposure figure;
#   - dpkg --remove stops it and keeps the configuration; dpkg --purge leaves no file, unit or
#     process behind.
# Every process, mount and folder it makes goes again on any way out.
#   systemd_test.sh BINARY_DIR     (root; exits 77, "skipped", where a container cannot boot)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
binary_dir=$(cd "$1" && pwd)
skip() { echo "SKIP: $*"; exit 77; }

[[ $EUID == 0 ]] || skip "needs root"
for tool in systemd-nspawn nsenter dpkg-deb; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh)"
done
[[ -x /usr/lib/systemd/systemd ]] || skip "needs systemd installed"
for peer in tools/ccusim/ccusim tools/itsink/itsink tools/connflood/connflood; do
  [[ -x $binary_dir/$peer ]] || { echo "FAIL: $binary_dir/$peer is not built" >&2; exit 1; }
done

scratch=$(mktemp -d /var/tmp/position-systemd.XXXXXX)
machine=position-systest-$$
nspawn_pid='' init_pid='' mounted=0
keep_logs=0
cleanup() {
  local status=$?
  set +e
  if [[ -n $init_pid ]] && kill -0 "$init_pid" 2>/dev/null; then
    timeout 30 nsenter -t "$init_pid" -a systemctl poweroff >/dev/null 2>&1
  fi
  if [[ -n $nspawn_pid ]]; then
    for _ in $(seq 150); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$nspawn_pid" 2>/dev/null && kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  if ((mounted)); then
    umount "$scratch/root" 2>/dev/null || umount -l "$scratch/root"
  fi
  if ((status != 0 || keep_logs)); then
    echo "logs kept in $scratch/share (the container's changes are removed)" >&2
    rm -rf "$scratch/upper" "$scratch/work" "$scratch/root"
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=packaging/tests/package_lib.sh
source "$here/package_lib.sh"
deb=$(build_package "$binary_dir" "$scratch/out") || exit 1

# The overlay: the machine's root below, the container's writes in upper/.
mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root" "$scratch/share"
if ! mount -t overlay overlay \
  -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root" 2>"$scratch/share/mount.log"; then
  skip "no overlay of / here: $(cat "$scratch/share/mount.log")"
fi
mounted=1
# Host units the test does not want started in the container: the machine's own RabbitMQ,
# PostgreSQL, snmpd and gpsd, and the periodic jobs.
for unit in rabbitmq-server.service epmd.service epmd.socket postgresql.service snmpd.service \
  snmptrapd.service gpsd.service gpsd.socket apt-daily.timer apt-daily-upgrade.timer man-db.timer \
  dpkg-db-backup.timer e2scrub_all.timer fstrim.timer logrotate.timer systemd-timesyncd.service; do
  ln -sfn /dev/null "$scratch/root/etc/systemd/system/$unit"
done
# Package, logs and peers' files are exchanged through /ptest.
mkdir -p "$scratch/root/ptest"
cp "$deb" "$scratch/share/position.deb"

systemd-nspawn --quiet --register=no --keep-unit --private-network --console=pipe \
  -D "$scratch/root" --machine="$machine" --bind="$scratch/share:/ptest" \
  --bind-ro="$root_dir" --bind-ro="$binary_dir" --boot >"$scratch/share/boot.log" 2>&1 &
nspawn_pid=$!

# The container's init: below nspawn, the process that runs systemd as PID 1 of its namespace.
find_init() {
  local pid child
  for child in $(pgrep -P "$nspawn_pid"); do
    for pid in "$child" $(pgrep -P "$child"); do
      [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */systemd &&
        $(awk '/^NSpid:/ {print $NF}' "/proc/$pid/status" 2>/dev/null) == 1 ]] &&
        { echo "$pid"; return 0; }
    done
  done
  return 1
}
for _ in $(seq 100); do
  init_pid=$(find_init) && break
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.2
done
[[ -n $init_pid ]] || skip "the container did not boot: $(tail -5 "$scratch/share/boot.log")"
ct() { nsenter -t "$init_pid" -a "$@"; }
# systemctl fails at once until systemd has opened its socket, then waits for the boot to end.
boot_state='' boot_end=$((SECONDS + 180))
while ((SECONDS < boot_end)) && kill -0 "$nspawn_pid" 2>/dev/null; do
  boot_state=$(timeout 60 nsenter -t "$init_pid" -a systemctl is-system-running --wait 2>/dev/null || true)
  [[ $boot_state == running || $boot_state == degraded ]] && break
  sleep 1
done
case $boot_state in
  running | degraded) echo "container: systemd $boot_state" ;;
  *) skip "systemd in the container did not come up (state '$boot_state')" ;;
esac

failures=0
check() { # check DESCRIPTION COMMAND...: prints ok or FAIL
  if "${@:2}"; then echo "ok    $1"; else echo "FAIL  $1"; failures=$((failures + 1)); fi
}
wait_for() { # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.5
  done
}
prop() { ct systemctl show -p "$1" --value position.service; }
journal() { ct journalctl -q -u position.service -o cat --no-pager "$@"; }
journal_has() { # read whole first: grep -q ending the pipe early would fail it under pipefail
  local text
  text=$(journal)
  grep -qF -- "$1" <<<"$text"
}
journal_count() { journal | grep -cF -- "$1" || true; }
logged() { "$@" >>"$scratch/share/commands.log" 2>&1; } # logged COMMAND...: its output to a log
count() { grep -c -- "$1" "$2" 2>/dev/null || true; }
at_least() { (($(count "$2" "$3") >= $1)); }
running() { [[ $(prop ActiveState) == active && $(prop SubState) == running ]]; }
restarts() { prop NRestarts; }
main_pid() { prop MainPID; }
started_line='Zerdin Position service started.'
shutdown_line='Zerdin Position service shutting down.'
skipped_line='VESK_RSU_NR and VESK_RSU_TYPE are not set in /etc/default/position: not started'
bad_boolean_line='Found wrong value for DISABLE_CCUCLIENT. Expected YES, NO, TRUE, FALSE'
json_started_line='"message":"Zerdin Position service started."'
spool=/var/lib/check_mk_agent/spool

# --- Install --------------------------------------------------------------------------------
# This machine's image forbids maintainer scripts to start or stop services (a policy-rc.d that
# answers 101, as container images often have); a train's system has none.
ct rm -f /usr/sbin/policy-rc.d
check "dpkg -i installs the package" logged ct dpkg -i /ptest/position.deb
check "installing enables the unit" test "$(ct systemctl is-enabled position.service)" = enabled
check "installing does not start it (no identity yet)" \
  test "$(ct systemctl is-active position.service || true)" = inactive
check "the environment file is mode 0600" test "$(ct stat -c %a /etc/default/position)" = 600
check "the manual page is installed" ct test -s /usr/share/man/man8/position.8.gz

# --- Not configured: a start is skipped, and the unit is not failed --------------------------
# The package's environment file, untouched: no identity. ExecCondition= ends the start.
start_status=0
ct systemctl start position.service 2>>"$scratch/share/commands.log" || start_status=$?
inactive() { [[ $(prop ActiveState) == inactive ]]; }
not_failed() { ! ct systemctl is-failed --quiet position.service; }
skip_result="start: status $start_status, result $(prop Result)"
check "without an identity, a start is skipped: inactive ($skip_result)" inactive
check "and the unit is not failed (is-failed: $(ct systemctl is-failed position.service || true))" \
  not_failed
check "the journal says why, once" test "$(journal_count "$skipped_line")" = 1
not_run() { ! journal_has 'Starting Zerdin Position service'; }
check "the service itself did not run" not_run

# --- The train's set-up: masterdata, spool directory, MIB, settings; then the peers -----------
rsu=4711
amqp_password=systemd-amqp-$RANDOM$RANDOM
community=systemd-community-$RANDOM$RANDOM
ct bash -c "source '$root_dir/scripts/lib/peers.sh' && write_masterdata /opt/share/masterdata $rsu"
# No spool directory: the unit makes it before the start. Made by the service after its start, the
# sandbox would keep it read-only until a restart.
ct rm -rf "$spool"
ct mkdir -p /usr/share/snmp/mibs
ct bash -c "cp '$root_dir'/testsupport/snmpagent/fixtures/mibs/* /usr/share/snmp/mibs/"
# write_settings IDENTITY [LINE...]: the operator's edit, the mode left as it is; IDENTITY yes
# (the unit number set), no (left out) or blank (set to blanks); the LINEs added at the end.
write_settings() {
  {
    case $1 in
      yes) echo "VESK_RSU_NR=$rsu" ;;
      blank) echo "VESK_RSU_NR='   '" ;;
    esac
    echo "VESK_RSU_TYPE=FLIRT_SYSTEMD"
    echo "CCU_HOST=127.0.0.1"
    echo "IT_HOST=127.0.0.1"
    echo "IM_HOST=127.0.0.1"
    echo "IM_COMMUNITY=$community"
    echo "AMQP_URL=amqp://127.0.0.1:5672"
    echo "AMQP_CREDENTIAL=position"
    echo "AMQP_SECRET=$amqp_password"
    if (($# > 1)); then printf '%s\n' "${@:2}"; fi
  } | ct sh -c 'cat >/etc/default/position'
}
write_settings yes
ct systemd-run --quiet --unit=position-peers --property=StandardOutput=file:/ptest/peers.log \
  --property=StandardError=file:/ptest/peers.log \
  bash "$root_dir/packaging/tests/systemd_peers.sh" "$root_dir" "$binary_dir" /ptest \
  "$amqp_password" "$community"
if ! wait_for 240 test -e "$scratch/share/peers.ready"; then
  echo "FAIL  the peers did not come up:"
  tail -20 "$scratch/share/peers.log" "$scratch/share/rabbitmq-start.log" 2>/dev/null
  exit 1
fi

# --- Start ----------------------------------------------------------------------------------
t0=$SECONDS
check "systemctl start position succeeds" ct systemctl start position.service
echo "      (start returned after $((SECONDS - t0)) s: Type=notify waits for READY=1)"
check "active (running) after READY" running
check "the started line is in the journal" journal_has "$started_line"
check "in JSON: the unit's LOG_JSON=true, which the operator's file does not set" \
  journal_has "$json_started_line"
package_version=$(ct dpkg-query -W -f='${Version}' position)
check "the start-up line names the package's version $package_version" \
  journal_has "Version: '$package_version'. Build date: '"
check "positions reach the IT back end" wait_for 30 at_least 5 ' /v1/gnssdata ' "$scratch/share/it.log"
check "speeds reach the IT back end" \
  wait_for 30 at_least 3 ' /v1/rollingstockspeedoverground ' "$scratch/share/it.log"
check "near-stop states reach the IT back end" \
  wait_for 30 at_least 3 ' /v1/statedetermination ' "$scratch/share/it.log"
check "the speed is the agent's" grep -q '"rollingStockSpeedOverGround":"42.5"' "$scratch/share/it.log"
check "messages reach the broker" wait_for 40 at_least 3 '"body"' "$scratch/share/amqp.log"
echo "      IT back end: $(count ' /v1/gnssdata ' "$scratch/share/it.log") positions," \
  "$(count ' /v1/rollingstockspeedoverground ' "$scratch/share/it.log") speeds," \
  "$(count ' /v1/statedetermination ' "$scratch/share/it.log") states;" \
  "broker: $(count '"body"' "$scratch/share/amqp.log") messages"

# --- Spool files: replaced by rename at every flush ----------------------------------------
inode() { ct stat -c %i "$spool/$1" 2>/dev/null || echo none; }
# Hidden or numbered temporary files anywhere the service could have made them: the spool
# directory, its private /tmp and the container's temporary folders.
stray_temporary_files() {
  ct find "$spool" /tmp /var/tmp -xdev -path '/var/tmp/position-systemd.*' -prune -o \
    \( -name '.position*' -o -name '.60position_local*' -o -name 'position.txt?*' \
    -o -name 'position_stats.txt?*' \) -print \
    2>/dev/null || true
}
check "the metrics spool file appears" wait_for 15 ct test -s "$spool/position.txt"
check "the unit made the missing spool directory as the agent does (root, 0755)" \
  test "$(ct stat -c '%U %a' "$spool")" = "root 755"
check "the statistics spool file appears" wait_for 15 ct test -s "$spool/position_stats.txt"
replaced() { [[ $(inode "$1") != "$2" ]]; } # replaced FILE INODE: FILE has another inode now
renames=0 strays=''
last_metrics=$(inode position.txt) last_stats=$(inode position_stats.txt)
for _ in 1 2 3; do
  if wait_for 12 replaced position.txt "$last_metrics" &&
    wait_for 6 replaced position_stats.txt "$last_stats"; then
    renames=$((renames + 1))
  fi
  last_metrics=$(inode position.txt) last_stats=$(inode position_stats.txt)
  strays+=$(stray_temporary_files)
done
check "3 flushes, each replaced both files by rename (new inode): $renames" test "$renames" = 3
check "the spool file is whole" ct grep -q '^<<<vo_generic_metrics>>>$' "$spool/position.txt"
check "the local checks spool file is written" \
  wait_for 15 ct grep -q '^[012] "Position GNSS1" connected=' "$spool/60position_local.txt"
check "the local checks spool file is whole" ct grep -q '^<<<local>>>$' "$spool/60position_local.txt"
# The streams' summary line that the service sends as STATUS= every 5 s.
status_line() { ct systemctl status position --no-pager 2>/dev/null | grep -q 'Status: "[0-9] antenna'; }
check "systemctl status shows the streams' summary" wait_for 15 status_line
prometheus() { ct curl -s -m 2 -H 'Accept: text/plain' http://127.0.0.1/metricz | grep -q '^position_check_state{service="Position GNSS1"} '; }
check "/metricz answers Prometheus with the local checks' states" prometheus
check "no temporary file is left anywhere${strays:+ ($strays)}" test -z "$strays"
no_failed_flush() { ! journal_has 'Failed to flush'; }
check "no failed flush in the journal" no_failed_flush

# --- A neighbour floods the health port --------------------------------------------------------
# connflood holds 1,500 idle connections to port 80 for 30 s and opens a new one for each the
# service closes. The endpoint keeps at most 32 of them, so the rest of the service goes on as
# before: /livez answers, positions, messages and spool files flow, the descriptors stay bounded
# and come back afterwards, and an antenna whose line drops meanwhile is dialled again.
fds() { # fds PID: the process's open descriptors
  local list
  list=$(ct ls "/proc/$1/fd" 2>/dev/null) || { echo 0; return; }
  wc -l <<<"$list"
}
rss_kb() { ct awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
soft_limit() { ct awk '/^Max open files/ {print $4}' "/proc/$1/limits" 2>/dev/null || true; }
positions() { count ' /v1/gnssdata ' "$scratch/share/it.log"; }
messages() { count '"body"' "$scratch/share/amqp.log"; }
antenna_connects() { count "GNSS$1 client connected" "$scratch/share/ccusim.log"; }
flood_log=$scratch/share/connflood.log
flood_over() { grep -q '^end ' "$flood_log" 2>/dev/null; }
pid=$(main_pid)
unit_limit=$(ct sed -n 's/^LimitNOFILE=//p' /lib/systemd/system/position.service)
fds_before=$(fds "$pid") rss_before=$(rss_kb "$pid")
positions_before=$(positions) messages_before=$(messages)
metrics_inode=$(inode position.txt)
connects1_before=$(antenna_connects 1) connects2_before=$(antenna_connects 2)
check "connflood runs in the container" ct systemd-run --quiet --unit=position-flood \
  --property=StandardOutput="file:/ptest/connflood.log" --property=StandardError=inherit \
  "$binary_dir/tools/connflood/connflood" --host 127.0.0.1 --port 80 --connections 1500 --seconds 30
# While it lasts: /livez on a connection of its own every half second, the descriptors counted;
# once, 10 s in, the control unit's ends of both antennas' lines are reset (ss -K), as lines that
# drop.
flood_start=$SECONDS flood_limit='' livez_asked=0 livez_late=0 livez_max_ms=0 fds_peak=$fds_before
dropped=no redialled=no positions_at_redial=''
while ! flood_over && ((SECONDS - flood_start < 45)); do
  [[ -n $flood_limit ]] || flood_limit=$(soft_limit "$pid")
  answer=$(ct curl -s -o /dev/null -m 1 -w '%{http_code} %{time_total}' http://127.0.0.1/livez ||
    true)
  livez_asked=$((livez_asked + 1))
  read -r livez_status livez_seconds <<<"$answer"
  livez_ms=$(awk -v s="${livez_seconds:-1}" 'BEGIN {printf "%d", s * 1000}')
  ((livez_ms > livez_max_ms)) && livez_max_ms=$livez_ms
  [[ $livez_status == 200 ]] || livez_late=$((livez_late + 1))
  n=$(fds "$pid")
  ((n > fds_peak)) && fds_peak=$n
  if [[ $dropped == no ]] && ((SECONDS - flood_start >= 10)); then
    logged ct ss -K state established '( sport = :8006 or sport = :8007 )' && dropped=yes
  elif [[ $dropped == yes && $redialled == no ]] &&
    (($(antenna_connects 1) > connects1_before && $(antenna_connects 2) > connects2_before)); then
    redialled=yes positions_at_redial=$(positions)
  fi
  sleep 0.5
done
positions_during=$(($(positions) - positions_before))
messages_during=$(($(messages) - messages_before))
check "connflood ended after its 30 s" wait_for 10 flood_over
flood_end_line=$(grep '^end ' "$flood_log" || true)
echo "      connflood: ${flood_end_line:-no end line}"
check "the flood opened its 1500 connections" \
  test "$(awk '/^end / {print $5}' "$flood_log")" -ge 1500 2>/dev/null
check "the service closed flood connections, and connflood opened new ones" \
  test "$(awk '/^end / {print $7}' "$flood_log")" -gt 0 2>/dev/null
check "during the flood the soft descriptor limit is the unit's $unit_limit (it was $flood_limit)" \
  test -n "$unit_limit" -a "$flood_limit" = "$unit_limit"
check "/livez answered all $livez_asked times within 1 s ($livez_late late or failed)" \
  test "$livez_late" = 0 -a "$livez_asked" -gt 10
check "positions kept reaching the IT back end ($positions_during during the flood)" \
  test "$positions_during" -ge 20
check "messages kept reaching the broker ($messages_during during the flood)" \
  test "$messages_during" -ge 20
check "the spool file was replaced during the flood" replaced position.txt "$metrics_inode"
check "descriptors stayed bounded: peak $fds_peak, at most $fds_before + 40" \
  test "$fds_peak" -le $((fds_before + 40))
check "both antennas' lines were dropped during the flood" test "$dropped" = yes
saw_drops() {
  journal_has 'failed to read char from server 127.0.0.1:8006' &&
    journal_has 'failed to read char from server 127.0.0.1:8007'
}
check "the service saw both drops" saw_drops
# Each line reaches the journal with its priority: the drops are reported as warnings or errors,
# the started line is info.
warnings_only() {
  local text
  text=$(ct journalctl -q -u position.service -p warning -o cat --no-pager)
  grep -qF 'failed to read char from server 127.0.0.1:8006' <<<"$text" &&
    ! grep -qF "$started_line" <<<"$text"
}
check "journalctl -p warning lists the drops and not the info lines" warnings_only
check "and dialled both antennas again during the flood" test "$redialled" = yes
after_redial=none
[[ -z $positions_at_redial ]] || after_redial=$(($(positions) - positions_at_redial))
check "positions flowed after the re-dial ($after_redial)" \
  test "${after_redial/none/0}" -ge 3
fds_back() { (($(fds "$pid") <= fds_before)); }
check "after the flood the descriptors come back to $fds_before" wait_for 15 fds_back
check "the same process ran throughout" test "$(main_pid)" = "$pid"
rss_after=$(rss_kb "$pid")
echo "      flood figures: descriptors $fds_before before, peak $fds_peak, $(fds "$pid") after;" \
  "/livez max ${livez_max_ms} ms of $livez_asked;" \
  "$positions_during PUTs /v1/gnssdata, $messages_during messages during the flood;" \
  "RSS $rss_before kB before, $rss_after kB after"

# --- Watchdog ---------------------------------------------------------------------------------
check "the unit's watchdog is 30 s" test "$(prop WatchdogUSec)" = 30s
# Standard error through a pipe whose reader the test can stop: the service's own binary, main
# process and journal stream, with `cat` between them.
ct mkdir -p /run/systemd/system/position.service.d
ct sh -c 'cat >/run/systemd/system/position.service.d/stderr-pipe.conf' <<'CONF'
[Service]
ExecStart=
ExecStart=/bin/bash -c 'exec /usr/bin/position 2> >(exec /bin/cat)'
CONF
ct systemctl daemon-reload
check "restarted with standard error through a pipe" ct systemctl restart position.service
pid=$(main_pid)
restarts_before=$(restarts)
reader=$(ct pgrep -P "$pid" -x cat || true)
check "the pipe's reader is there" test -n "$reader"
if [[ -n $reader ]]; then
  # The reader stopped and the pipe filled up: the service's next write to standard error blocks.
  ct kill -STOP "$reader"
  ct python3 - "$pid" <<'PY'
import errno, os, sys
fd = os.open(f"/proc/{sys.argv[1]}/fd/2", os.O_WRONLY | os.O_NONBLOCK)
line = b"system test: standard error held up\n"
try:
    while True:
        os.write(fd, line)
except OSError as e:
    if e.errno != errno.EAGAIN:
        raise
PY
  # For 5 s; meanwhile a thread of the service is seen blocked in a write to standard error
  # (system call 1 or 20, write or writev, on file descriptor 2), so the stall did hold it up.
  stall_end=$(($(date +%s%N) / 1000000 + 5000)) writer_blocked=no
  while (($(date +%s%N) / 1000000 < stall_end)); do
    if [[ $writer_blocked == no ]]; then
      syscalls=$(ct sh -c "cat /proc/$pid/task/*/syscall" 2>/dev/null || true)
      grep -qE '^(1|20) 0x2 ' <<<"$syscalls" && writer_blocked=yes
    fi
    sleep 0.2
  done
  ct kill -CONT "$reader"
  check "the stall held up the service's writes to standard error" test "$writer_blocked" = yes
  echo "      standard error stalled for 5 s; watching for 30 s more"
  sleep 30
fi
check "a 5 s stall of standard error does not restart the service" \
  test "$(main_pid)" = "$pid" -a "$(restarts)" = "$restarts_before"
check "and it still runs" running

# The main thread held still (the other threads run on, the watchdog feeder among them).
pid=$(main_pid)
restarts_before=$(restarts)
t0=$SECONDS
ct python3 "$root_dir/packaging/tests/freeze_thread.py" "$pid" 60 >"$scratch/share/freeze.log" 2>&1 &
freezer=$!
restarted() { [[ $(restarts) != "$restarts_before" ]] && running; }
check "a main thread stuck longer than WatchdogSec gets the service restarted" wait_for 75 restarted
echo "      restarted $((SECONDS - t0)) s after the main thread stopped; $(cat "$scratch/share/freeze.log" | head -1)"
# "Watchdog timeout" where the feeding stopped, "Watchdog request" where the service asked for it.
check "systemd ends it as a watchdog failure" journal_has "Failed with result 'watchdog'"
journal | grep -i 'watchdog' | sed 's/^/      /' | tail -3
wait "$freezer" 2>/dev/null || true # at once where the process is gone, else after 60 s
ct rm -rf /run/systemd/system/position.service.d
ct systemctl daemon-reload
check "restarted with the packaged unit" ct systemctl restart position.service

# --- Stop, kill, upgrade ----------------------------------------------------------------------
shutdowns_before=$(journal_count "$shutdown_line")
check "systemctl stop succeeds" ct systemctl stop position.service
check "stop: exit status 0" test "$(prop ExecMainStatus)" = 0 -a "$(prop Result)" = success
check "stop: the shutdown line is in the journal" \
  test "$(journal_count "$shutdown_line")" -gt "$shutdowns_before"
check "started again" ct systemctl start position.service
pid=$(main_pid)
restarts_before=$(restarts)
ct systemctl kill -s KILL position.service
check "systemctl kill -s KILL: restarted" wait_for 30 restarted
check "by a new process" test "$(main_pid)" != "$pid"
pid=$(main_pid)
check "a reinstall (upgrade) succeeds" logged ct dpkg -i /ptest/position.deb
check "an upgrade restarts the running service" wait_for 30 bash -c \
  "[[ \$(nsenter -t $init_pid -a systemctl show -p MainPID --value position.service) != $pid ]]"
check "and it runs again" wait_for 30 running

# The next package: a higher version whose environment file template changed (a comment line
# added), while the operator has edited the installed file. dpkg would ask which file to keep;
# the unattended upgrade keeps the operator's without asking. Standard input is /dev/null, so a
# question would end the upgrade with an error instead of waiting.
next_version=$package_version+template1
dpkg-deb -R "$deb" "$scratch/next"
echo "# A line the next package added to the template." >>"$scratch/next/etc/default/position"
sed -i "s/^Version: .*/Version: $next_version/" "$scratch/next/DEBIAN/control"
sums=$scratch/next/DEBIAN/md5sums
if grep -q ' etc/default/position$' "$sums" 2>/dev/null; then
  sed -i '\| etc/default/position$|d' "$sums"
  (cd "$scratch/next" && md5sum etc/default/position) >>"$sums"
fi
logged dpkg-deb -b "$scratch/next" "$scratch/share/position-next.deb"
settings_before=$(ct sha256sum /etc/default/position)
pid=$(main_pid)
t0=$SECONDS
check "apt-get upgrades to $next_version, noninteractive with --force-confold, asking nothing" \
  logged ct timeout 300 env DEBIAN_FRONTEND=noninteractive apt-get -y \
  -o Dpkg::Options::=--force-confold install /ptest/position-next.deb </dev/null
echo "      (the upgrade took $((SECONDS - t0)) s)"
installed=$(ct dpkg-query -W -f='${Version} ${Status}' position)
check "the installed version is $next_version ($installed)" \
  test "$installed" = "$next_version install ok installed"
check "the template did differ: dpkg put the new one beside it" \
  ct grep -q 'A line the next package added' /etc/default/position.dpkg-dist
check "the operator's file is kept byte for byte" \
  test "$(ct sha256sum /etc/default/position)" = "$settings_before"
check "still mode 0600" test "$(ct stat -c %a /etc/default/position)" = 600
check "the upgrade restarted the running service" wait_for 30 bash -c \
  "[[ \$(nsenter -t $init_pid -a systemctl show -p MainPID --value position.service) != $pid ]]"
check "and it runs again with the operator's settings" wait_for 30 running
ct rm -f /etc/default/position.dpkg-dist

# --- Identity left out or blank: skipped; a configuration error: failed, not restarted --------
for identity in no blank; do
  write_settings "$identity"
  skipped_before=$(journal_count "$skipped_line")
  ct systemctl restart position.service 2>>"$scratch/share/commands.log" || true
  check "identity ${identity/no/left out}: a restart stops the service and skips the start" \
    wait_for 10 inactive
  check "not failed ($(prop Result)), and the journal says why" \
    eval 'not_failed && (($(journal_count "$skipped_line") == skipped_before + 1))'
done
write_settings yes DISABLE_CCUCLIENT=maybe
restarts_before=$(restarts)
ct systemctl start position.service 2>/dev/null || true
check "a boolean that is no boolean: the unit fails" \
  wait_for 10 ct systemctl is-failed --quiet position.service
check "with exit status 2" test "$(prop ExecMainStatus)" = 2
check "with the message in the journal" journal_has "$bad_boolean_line"
sleep 6 # three times RestartSec
check "and is not restarted (state $(prop ActiveState), restarts $restarts_before -> $(restarts))" \
  test "$(restarts)" = "$restarts_before" -a "$(prop ActiveState)" = failed
ct systemctl reset-failed position.service 2>/dev/null || true

# --- The operator's file overrides the unit's LOG_JSON=true -----------------------------------
write_settings yes LOG_JSON=false
started_before=$(journal_count "$started_line") json_before=$(journal_count "$json_started_line")
check "started with LOG_JSON=false in the environment file" ct systemctl start position.service
text_started() {
  (($(journal_count "$started_line") > started_before &&
    $(journal_count "$json_started_line") == json_before))
}
check "its started line is text, not JSON" wait_for 10 text_started
write_settings yes

# --- Exposure ---------------------------------------------------------------------------------
security=$(ct systemd-analyze security --no-pager position.service 2>&1 | tail -1)
echo "      $security"
check "systemd-analyze security gives a figure" grep -q 'exposure level' <<<"$security"

# --- Remove and purge -------------------------------------------------------------------------
ct systemctl reset-failed position.service 2>/dev/null || true
check "started for the removal" ct systemctl start position.service
# The package's files and links (dpkg -L would also name shared directories such as /lib).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' >"$scratch/share/files.txt"
check "dpkg --remove succeeds" logged ct dpkg --remove position
check "remove: the service is stopped" bash -c "! nsenter -t $init_pid -a pgrep -x position >/dev/null"
check "remove: the configuration stays" ct test -f /etc/default/position
check "dpkg --purge succeeds" logged ct dpkg --purge position
left=$(while read -r f; do
  if ct test -f "$f" -o -L "$f"; then echo "$f"; fi
done <"$scratch/share/files.txt")
check "purge: no file of the package is left${left:+ ($left)}" test -z "$left"
check "purge: the environment file is gone" bash -c "! nsenter -t $init_pid -a test -e /etc/default/position"
leftovers=$(ct find /etc/systemd /lib/systemd/system /usr/lib/systemd/system /run/systemd/system \
  /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
  -name 'position.service*' 2>/dev/null || true)
check "purge: no unit file, link or record is left${leftovers:+ ($leftovers)}" test -z "$leftovers"
check "purge: systemd no longer knows the unit" \
  test "$(ct systemctl show -p LoadState --value position.service)" = not-found
check "purge: no process is left" bash -c "! nsenter -t $init_pid -a pgrep -x position >/dev/null"

if ((failures > 0)); then
  echo "--- journal of position.service (last 40 lines)"
  journal | tail -40
  echo "FAIL: $failures checks"
  exit 1
fi
echo "PASS ($SECONDS s)"
