#!/usr/bin/env bash
# A private PostgreSQL server for the tests and benchmarks, in a folder of its own; never touches
# the system's clusters (/etc/postgresql, /var/lib/postgresql) nor listens on TCP.
#   pg-server.sh start DIR   creates DIR, runs initdb into DIR/data and starts the server on the
#                            unix socket DIR/.s.PGSQL.5432 only; its superuser is `tagsmith`
#                            (trust on the socket, which only root and the server's user reach)
#   pg-server.sh stop DIR    stops that server and removes DIR
#   pg-server.sh halt DIR    stops that server and keeps its data, as when a server goes away
#   pg-server.sh resume DIR  starts a halted server again
#   pg-server.sh freeze DIR  stops that server's processes (SIGSTOP): a server that answers nothing
#   pg-server.sh thaw DIR    lets them run on (SIGCONT)
# When the server cannot start, `start` still succeeds but leaves DIR/unavailable holding the
# reason: the tests that need the server then report a skip with it, and the others run.
# PostgreSQL refuses to run as root; as root the server runs as the `postgres` user that the
# Debian package creates.
set -euo pipefail

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|halt|resume|freeze|thaw DIR" >&2
  exit 2
fi

bin=${TAGSMITH_PG_BIN:-}
if [ -z "$bin" ]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && bin=$candidate
  done
fi

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The server's processes: the postmaster and its children, by process id.
signal_server() {
  local pid
  pid=$(head -n 1 "$dir/data/postmaster.pid")
  kill "-$1" "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do
    kill "-$1" "$child" 2>/dev/null || true
  done
}

stop() {
  [ -f "$dir/data/postmaster.pid" ] || return 0
  # A frozen server would not hear pg_ctl.
  signal_server CONT 2>/dev/null || true
  if [ -n "$bin" ]; then
    as_server_user "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  fi
  # A server that would not stop in time goes by force: the folder is removed next.
  if [ -f "$dir/data/postmaster.pid" ]; then
    local pid
    pid=$(head -n 1 "$dir/data/postmaster.pid")
    if [ -n "$pid" ]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
}

unavailable() {
  echo "$1" > "$dir/unavailable"
  echo "pg-server: $1" >&2
  exit 0
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 0755 "$dir"
  [ -n "$bin" ] || unavailable "no PostgreSQL server is installed (initdb not found under /usr/lib/postgresql)"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || unavailable "there is no user postgres to run the server as"
    chown postgres: "$dir"
  fi
  local socket=$dir/.s.PGSQL.5432
  [ ${#socket} -lt 107 ] || unavailable "socket path too long for a unix socket: $socket"

  if ! as_server_user "$bin/initdb" -D "$dir/data" -U tagsmith --auth=trust -E UTF8 --locale=C.UTF-8 \
      --no-instructions >"$dir/initdb.log" 2>&1; then
    unavailable "initdb failed: $(tail -n 3 "$dir/initdb.log" | tr '\n' ' ')"
  fi
  cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0777
max_connections = 100
logging_collector = off
CONF
  if ! as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null 2>&1; then
    unavailable "the server did not start: $(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')"
  fi
  # The tests connect as root: a client of the socket, never the server's own user.
  chmod 0755 "$dir"
}

resume() {
  as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null
}

case $command in
  start) start ;;
  freeze) signal_server STOP ;;
  thaw) signal_server CONT ;;
  halt) stop ;;
  resume) resume ;;
  stop)
    stop
    # The folder goes with the server; TAGSMITH_KEEP_PG_DIR=1 keeps its log for a look.
    [ -n "${TAGSMITH_KEEP_PG_DIR:-}" ] || rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop|halt|resume|freeze|thaw DIR" >&2; exit 2 ;;
esac
