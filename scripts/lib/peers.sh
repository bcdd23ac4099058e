# shellcheck shell=bash
# Shared pieces of the scripts that run the service with local peers (demo.sh, chaos.sh). Source it.

# write_masterdata DIR RSU: one rolling-stock item file in force naming both antennas of unit RSU.
write_masterdata() {
  mkdir -p "$1"
  cat >"$1/20200101_ALGEMEEN_RSI_20200101.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<RollingStockTypeItems>
  <RollingStockTypeItem>
    <rollingstocknumber>$2</rollingstocknumber><itemtype>GPS</itemtype><itemnumber>1</itemnumber>
    <accuracy_moving>2.5</accuracy_moving><accuracy_standstill>1.5</accuracy_standstill>
    <coordinateX>0</coordinateX><coordinateY>0</coordinateY>
  </RollingStockTypeItem>
  <RollingStockTypeItem>
    <rollingstocknumber>$2</rollingstocknumber><itemtype>GPS</itemtype><itemnumber>2</itemnumber>
    <accuracy_moving>3.5</accuracy_moving><accuracy_standstill>2.5</accuracy_standstill>
    <coordinateX>0</coordinateX><coordinateY>0</coordinateY>
  </RollingStockTypeItem>
</RollingStockTypeItems>
XML
}

# write_snmpd_conf FILE COMMUNITY VALUES_DIR ROOT: the TCMS agent on udp 127.0.0.1:161 serving the
# test STADLER-IM-MIB from one file per value in VALUES_DIR (a missing file: noSuchInstance).
write_snmpd_conf() {
  cat >"$1" <<CONF
agentAddress udp:127.0.0.1:161
rocommunity $2 127.0.0.1
pass .1.3.6.1.4.1.99999.1 /bin/sh $4/testsupport/snmpagent/fixtures/pass.sh $3
CONF
}

# exec_snmpd CONF WORKDIR: becomes that agent, in the foreground, logging to stdout. Run it in the
# background (exec_snmpd ... &) so that $! is the agent's PID.
exec_snmpd() {
  mkdir -p "$2/snmp-persist"
  exec env SNMP_PERSISTENT_DIR="$2/snmp-persist" MIBS= /usr/sbin/snmpd -f -Lo -C -c "$1" -p "$2/snmpd.pid"
}

# make_mount_points DIR...: creates those of the directories that are missing (bind mounts need
# existing targets), remembering what it created; remove_mount_points removes that again, deepest
# first, and only while empty.
MOUNT_POINTS_CREATED=()
make_mount_points() {
  local dir d missing
  for dir in "$@"; do
    missing=()
    d=$dir
    while [[ ! -e $d ]]; do missing=("$d" "${missing[@]}"); d=$(dirname "$d"); done
    mkdir -p "$dir"
    MOUNT_POINTS_CREATED=("${missing[@]}" "${MOUNT_POINTS_CREATED[@]}")
  done
}
remove_mount_points() {
  local i
  for ((i = ${#MOUNT_POINTS_CREATED[@]} - 1; i >= 0; i--)); do
    rmdir "${MOUNT_POINTS_CREATED[i]}" 2>/dev/null || true
  done
}
