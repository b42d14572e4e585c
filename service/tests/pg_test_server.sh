#!/usr/bin/env bash
# A private PostgreSQL for the store tests.
#   pg_test_server.sh start STATE   a new cluster in a fresh temporary folder, on a free port of
#                                   127.0.0.1 and a socket inside that folder; writes the
#                                   connection words to STATE/conninfo
#   pg_test_server.sh stop STATE    stops that server by its pid and removes its folder
# PostgreSQL refuses to run as root: as root, the server runs as the postgres system user that
# Debian's package creates, in a folder that user owns. Every wait is bounded.
set -euo pipefail

cmd=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"

log() { printf '[pg-test] %s\n' "$*" >&2; }

stop_server() {
  [[ -f "$state/pid" ]] || return 0
  local pid dir
  pid=$(cat "$state/pid")
  dir=$(cat "$state/dir" 2>/dev/null || true)
  # Only the server this script started: its pid file in its own folder still names it.
  if [[ -n "$pid" && -n "$dir" && -f "$dir/data/postmaster.pid" && "$(head -1 "$dir/data/postmaster.pid")" == "$pid" ]]; then
    kill -INT "$pid" 2>/dev/null || true  # fast shutdown
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      log "server $pid still running after 10 s: killing it"
      kill -KILL "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  [[ -n "$dir" && "$dir" == /tmp/scribbix-pg.* ]] && rm -rf "$dir"
  rm -f "$state/pid" "$state/dir" "$state/conninfo"
}

find_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [[ -x "$d/postgres" && -x "$d/initdb" ]] && { echo "$d"; return 0; }
  done
  if command -v postgres >/dev/null && command -v initdb >/dev/null; then
    dirname "$(command -v postgres)"
    return 0
  fi
  return 1
}

free_port() {
  node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'
}

start_server() {
  stop_server  # a server left behind by an interrupted run
  local bin dir port as=()
  if ! bin=$(find_bindir); then
    log "PostgreSQL server programs not found (install them with scripts/setup)"
    exit 1
  fi
  dir=$(mktemp -d /tmp/scribbix-pg.XXXXXX)
  chmod 700 "$dir"
  if [[ $(id -u) -eq 0 ]]; then
    if ! id postgres >/dev/null 2>&1; then
      log "running as root, but there is no postgres system user to run the server as"
      rm -rf "$dir"
      exit 1
    fi
    chown postgres: "$dir"
    as=(runuser -u postgres --)
  fi
  echo "$dir" > "$state/dir"
  if ! "${as[@]}" "$bin/initdb" -D "$dir/data" -U scribbix_test --auth=trust --encoding=UTF8 \
      --locale=C.UTF-8 --no-sync > "$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  # A port found free may be taken before the server binds it: try a few.
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    setsid "${as[@]}" "$bin/postgres" -D "$dir/data" -p "$port" -c listen_addresses=127.0.0.1 \
      -c unix_socket_directories="$dir" -c fsync=off -c full_page_writes=off -c max_connections=200 \
      -c shared_buffers=32MB < /dev/null > "$dir/server.log" 2>&1 &
    local launcher=$!
    for _ in $(seq 300); do
      if "$bin/pg_isready" -q -h "$dir" -p "$port" -U scribbix_test -d postgres; then
        head -1 "$dir/data/postmaster.pid" > "$state/pid"
        echo "host=$dir port=$port user=scribbix_test dbname=postgres" > "$state/conninfo"
        log "server $(cat "$state/pid") on 127.0.0.1:$port, socket in $dir"
        return 0
      fi
      kill -0 "$launcher" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$launcher" 2>/dev/null && [[ -f "$dir/data/postmaster.pid" ]]; then
      echo "$(head -1 "$dir/data/postmaster.pid")" > "$state/pid"
      stop_server
      log "server did not become ready within 30 s"
      exit 1
    fi
    log "server did not start on port $port (attempt $attempt):"
    tail -5 "$dir/server.log" >&2
  done
  rm -rf "$dir"
  rm -f "$state/dir"
  exit 1
}

case "$cmd" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
