#!/usr/bin/env bash
# A private RabbitMQ broker with the AMQP 1.0 plugin for tests and the demo: its own folder, its own
# unusual ports on 127.0.0.1, no systemd, no change under /etc. Every process it starts is stopped by
# its own PID.
#
#   rabbitmq.sh init DIR AMQP_PORT TLS_PORT DIST_PORT EPMD_PORT [CERT KEY]   # TLS_PORT 0: no TLS
#   rabbitmq.sh start DIR             # returns once the broker accepts connections (bounded wait)
#   rabbitmq.sh add-user DIR USER PASSWORD
#   rabbitmq.sh require-login DIR     # no anonymous AMQP 1.0 login from the next start on
#   rabbitmq.sh stop DIR              # the broker only; its folder and epmd stay for a restart
#   rabbitmq.sh destroy DIR           # broker and epmd stopped, folder removed
#   rabbitmq.sh gen-cert DIR NAME     # self-signed certificate for "localhost": DIR/NAME.crt, DIR/NAME.key
set -euo pipefail

RMQ_BIN=/usr/lib/rabbitmq/bin   # the real scripts; the ones in /usr/sbin switch to the rabbitmq user
START_TIMEOUT_S=${RMQ_START_TIMEOUT_S:-240}  # generous: a loaded 2-core machine starts it slowly

die() { echo "rabbitmq.sh: $*" >&2; exit 1; }

load_env() {
  [[ -f "$1/env.sh" ]] || die "no broker set up in $1 (run init first)"
  # shellcheck disable=SC1091
  source "$1/env.sh"
}

cmd_init() {
  local dir=$1 port=$2 tls_port=$3 dist_port=$4 epmd_port=$5 cert=${6:-} key=${7:-}
  mkdir -p "$dir/mnesia" "$dir/log"
  dir=$(cd "$dir" && pwd)
  cat >"$dir/env.sh" <<ENV
export RMQ_DIR=$dir HOME=$dir
export RABBITMQ_NODENAME=position-test-$port@localhost RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
export RABBITMQ_NODE_PORT=$port RABBITMQ_DIST_PORT=$dist_port
export ERL_EPMD_ADDRESS=127.0.0.1 ERL_EPMD_PORT=$epmd_port
export RABBITMQ_CONFIG_FILE=$dir/rabbitmq RABBITMQ_ENABLED_PLUGINS_FILE=$dir/enabled_plugins
export RABBITMQ_MNESIA_BASE=$dir/mnesia RABBITMQ_LOG_BASE=$dir/log RABBITMQ_PID_FILE=$dir/rabbit.pid
export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"
ENV
  {
    echo "listeners.tcp.default = 127.0.0.1:$port"
    echo "loopback_users.guest = true"
    echo "amqp1_0.default_user = guest"
    echo "amqp1_0.default_vhost = /"
    if [[ "$tls_port" != 0 ]]; then
      echo "listeners.ssl.default = 127.0.0.1:$tls_port"
      echo "ssl_options.cacertfile = $cert"
      echo "ssl_options.certfile = $cert"
      echo "ssl_options.keyfile = $key"
      echo "ssl_options.verify = verify_none"
      echo "ssl_options.fail_if_no_peer_cert = false"
    fi
  } >"$dir/rabbitmq.conf"
  echo "[rabbitmq_amqp1_0]." >"$dir/enabled_plugins"
}

server_pid() { [[ -f "$RMQ_DIR/server.pid" ]] && cat "$RMQ_DIR/server.pid" || true; }

alive() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }

cmd_start() {
  load_env "$1"
  alive "$(server_pid)" && die "broker in $RMQ_DIR is already running"
  setsid "$RMQ_BIN/rabbitmq-server" >>"$RMQ_DIR/server.out" 2>&1 </dev/null &
  echo $! >"$RMQ_DIR/server.pid"
  local pid=$! deadline=$((SECONDS + START_TIMEOUT_S))
  # await_startup fails at once until the node has registered with epmd, so keep asking.
  until "$RMQ_BIN/rabbitmqctl" -q await_startup --timeout 10 >/dev/null 2>&1; do
    alive "$pid" || die "broker exited during start-up; see $RMQ_DIR/server.out"
    ((SECONDS < deadline)) || { cmd_stop_loaded; die "broker not ready after ${START_TIMEOUT_S}s"; }
    sleep 0.3
  done
}

cmd_add_user() {
  load_env "$1"
  "$RMQ_BIN/rabbitmqctl" -q add_user "$2" "$3" >/dev/null
  "$RMQ_BIN/rabbitmqctl" -q set_permissions -p / "$2" '.*' '.*' '.*' >/dev/null
}

# The broker exits within a few seconds of a shutdown request; one that does not answer is ended by
# its PIDs: the start script's and the Erlang VM's (which the broker writes to rabbit.pid).
cmd_stop_loaded() {
  local pids=() pid
  pid=$(server_pid); alive "$pid" && pids+=("$pid")
  pid=$(cat "$RMQ_DIR/rabbit.pid" 2>/dev/null || true); alive "$pid" && pids+=("$pid")
  if ((${#pids[@]})); then
    timeout 20 "$RMQ_BIN/rabbitmqctl" -q shutdown >/dev/null 2>&1 || kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 100); do any_alive "${pids[@]}" || break; sleep 0.1; done
    if any_alive "${pids[@]}"; then kill -KILL "${pids[@]}" 2>/dev/null || true; sleep 0.2; fi
  fi
  rm -f "$RMQ_DIR/server.pid" "$RMQ_DIR/rabbit.pid"
}

any_alive() {
  local p
  for p in "$@"; do alive "$p" && return 0; done
  return 1
}

# The AMQP 1.0 plugin logs an anonymous client in as its default user (guest) unless that is "none".
cmd_require_login() {
  load_env "$1"
  sed -i 's/^amqp1_0.default_user = .*/amqp1_0.default_user = none/' "$RMQ_DIR/rabbitmq.conf"
}

cmd_stop() {
  load_env "$1"
  cmd_stop_loaded
}

# epmd is started on the side by the broker and outlives it: find it by the port it listens on.
stop_epmd() {
  local pid
  for pid in $(ss -Hltnp "sport = :$ERL_EPMD_PORT" 2>/dev/null | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u); do
    [[ "$(cat /proc/"$pid"/comm 2>/dev/null)" == epmd ]] && kill -TERM "$pid" 2>/dev/null || true
  done
}

cmd_destroy() {
  [[ -f "$1/env.sh" ]] || { rm -rf "$1"; return 0; }
  load_env "$1"
  cmd_stop_loaded
  stop_epmd
  rm -rf "$RMQ_DIR"
}

cmd_gen_cert() {
  mkdir -p "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost" -keyout "$1/$2.key" -out "$1/$2.crt" >/dev/null 2>&1
  chmod 600 "$1/$2.key"
}

case "${1:-}" in
  init) shift; [[ $# -ge 5 ]] || die "usage: init DIR AMQP_PORT TLS_PORT DIST_PORT EPMD_PORT [CERT KEY]"; cmd_init "$@" ;;
  start) [[ $# -eq 2 ]] || die "usage: start DIR"; cmd_start "$2" ;;
  add-user) [[ $# -eq 4 ]] || die "usage: add-user DIR USER PASSWORD"; cmd_add_user "$2" "$3" "$4" ;;
  require-login) [[ $# -eq 2 ]] || die "usage: require-login DIR"; cmd_require_login "$2" ;;
  stop) [[ $# -eq 2 ]] || die "usage: stop DIR"; cmd_stop "$2" ;;
  destroy) [[ $# -eq 2 ]] || die "usage: destroy DIR"; cmd_destroy "$2" ;;
  gen-cert) [[ $# -eq 3 ]] || die "usage: gen-cert DIR NAME"; cmd_gen_cert "$2" "$3" ;;
  *) die "usage: rabbitmq.sh init|start|add-user|require-login|stop|destroy|gen-cert ..." ;;
esac
