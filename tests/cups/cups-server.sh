#!/usr/bin/env bash
# A private CUPS scheduler for the tests, in a folder of its own; never touches /etc/cups or the
# system's scheduler.
#   cups-server.sh start DIR   creates DIR, starts cupsd on DIR/cups.sock with two queues:
#                              rawq (raw, byte for byte into DIR/out/raw.prn) and pdfq (PDF into
#                              DIR/out/q.pdf, the default printer), stoppedq (stopped, as after
#                              a paper jam)
#   cups-server.sh stop DIR    stops that cupsd and removes DIR
# Clients reach it with CUPS_SERVER=DIR/cups.sock (PRINTER and LPDEST unset).
# When the scheduler cannot start (cupsd runs as root only), `start` still succeeds but leaves
# DIR/unavailable holding the reason: the cases that need the scheduler then report a skip with
# it, and the others run. TAGSMITH_REQUIRE_CUPS=1 (set by CI) makes that a failure instead.
set -euo pipefail

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  [ -f "$dir/cupsd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/cupsd.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  rm -f "$dir/cupsd.pid"
}

unavailable() {
  echo "cups-server: $1" >&2
  [ -z "${TAGSMITH_REQUIRE_CUPS:-}" ] || exit 1
  echo "$1" > "$dir/unavailable"
  exit 0
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir"
  # cupsd runs its filters and backends as lp, which only root can arrange.
  [ "$(id -u)" -eq 0 ] || unavailable "cupsd must be started as root (it runs its filters as lp)"
  command -v cupsd >/dev/null || unavailable "cupsd is not installed (Debian package cups-daemon)"
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out}
  # Filters run as lp and must reach the folder (mktemp-style 0700 folders make them fail).
  chmod 0755 "$dir" "$dir"/{etc,etc/ppd,cache,state,log,out}
  chmod 1777 "$dir/spool/tmp"
  local socket=$dir/cups.sock
  [ ${#socket} -lt 107 ] || unavailable "socket path too long for a unix socket: $socket"

  cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/etc/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
User lp
Group lp
SystemGroup root
CONF
  cat > "$dir/etc/cupsd.conf" <<CONF
Listen $socket
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cupsd -t -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >/dev/null 2>&1 ||
    unavailable "cupsd refuses the test configuration in $dir/etc"
  setsid cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    >"$dir/log/cupsd.out" 2>&1 < /dev/null &
  echo $! > "$dir/cupsd.pid"

  unset PRINTER LPDEST
  export CUPS_SERVER=$socket
  local ready=
  for _ in $(seq 100); do
    if lpstat -h "$socket" -r 2>/dev/null | grep -q "scheduler is running"; then ready=1; break; fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop
    unavailable "cupsd did not start: $(tail -n 3 "$dir/log/error_log" 2>/dev/null | tr '\n' ' ')"
  fi

  # The parallel backend writes into an existing file owned by lp (a file: device on a raw
  # queue would report success and write nothing).
  : > "$dir/out/raw.prn"
  chown lp "$dir/out" "$dir/out/raw.prn"
  lpadmin -h "$socket" -p rawq -E -v "parallel:$dir/out/raw.prn"
  # A stopped queue, as after a paper jam: its jobs would wait for ever.
  : > "$dir/out/stopped.prn"
  chown lp "$dir/out/stopped.prn"
  lpadmin -h "$socket" -p stoppedq -E -v "parallel:$dir/out/stopped.prn"
  cupsdisable -h "$socket" -r "paper jam" stoppedq
  lpadmin -h "$socket" -p pdfq -E -v "file://$dir/out/q.pdf" -P "$here/pdf-queue.ppd"
  lpadmin -h "$socket" -d pdfq
}

case $command in
  start) start ;;
  stop)
    stop
    # The folder goes with the server; TAGSMITH_KEEP_CUPS_DIR=1 keeps its logs for a look.
    [ -n "${TAGSMITH_KEEP_CUPS_DIR:-}" ] || rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
