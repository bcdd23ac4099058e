#!/usr/bin/env bash
# The peers of the installed service inside the system test's container, run there as one
# transient systemd service (so that stopping it, or the container, ends them all):
#   RabbitMQ on :5672 with a PLAIN user and a receiver on "pubsub.position"
#   ccusim   the control unit, antennas GNSS1 (:8006) and GNSS2 (:8007) at 10 fixes a second
#   itsink   the IT back end on :8080
#   snmpd    the TCMS agent on :161 with the test MIB and a community of its own
# Logs go to WORK; WORK/peers.ready appears once the broker takes connections.
#   systemd_peers.sh ROOT_DIR BINARY_DIR WORK AMQP_PASSWORD COMMUNITY
set -euo pipefail
root_dir=$1 binary_dir=$2 work=$3 amqp_password=$4 community=$5
# shellcheck source=scripts/lib/peers.sh
source "$root_dir/scripts/lib/peers.sh"
rmq_dir=/var/tmp/position-rabbitmq

bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" init "$rmq_dir" 5672 0 25672 4369 >/dev/null
bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" start "$rmq_dir" >"$work/rabbitmq-start.log" 2>&1
bash "$root_dir/testsupport/amqpbroker/rabbitmq.sh" add-user "$rmq_dir" position "$amqp_password"
/usr/bin/python3 "$root_dir/scripts/demo-amqp-receiver.py" amqp://127.0.0.1:5672 pubsub.position \
  >"$work/amqp.log" 2>&1 &

"$binary_dir/tools/ccusim/ccusim" --rate 10 >"$work/ccusim.log" 2>&1 &
"$binary_dir/tools/itsink/itsink" --port 8080 >"$work/it.log" 2>&1 &

mkdir -p "$work/snmp-values"
echo 1 >"$work/snmp-values/im0vstValid"
echo 42.5 >"$work/snmp-values/im0vstSpeed"
write_snmpd_conf /var/tmp/position-snmpd.conf "$community" "$work/snmp-values" "$root_dir"
chmod 600 /var/tmp/position-snmpd.conf
exec_snmpd /var/tmp/position-snmpd.conf /var/tmp/position-snmpd >"$work/snmpd.log" 2>&1 &

touch "$work/peers.ready"
wait
