#!/usr/bin/env bash
# A private Redis for the relay tests.
#   redis_test_server.sh start STATE [PORT]
#                                      a server with no persistence in a fresh temporary folder,
#                                      on a free port of 127.0.0.1 (or PORT); writes its redis://
#                                      address to STATE/url
#   redis_test_server.sh stop STATE    stops that server by its pid and removes its folder
# Every wait is bounded.
set -euo pipefail

cmd=${1:?start or stop}
state=${2:?state folder}
fixed_port=${3:-}
mkdir -p "$state"

log() { printf '[redis-test] %s\n' "$*" >&2; }

stop_server() {
  [[ -f "$state/redis-pid" ]] || return 0
  local pid dir
  pid=$(cat "$state/redis-pid")
  dir=$(cat "$state/redis-dir" 2>/dev/null || true)
  # Only the server this script started: its own pid file still names it.
  if [[ -n "$pid" && -n "$dir" && -f "$dir/redis.pid" && "$(cat "$dir/redis.pid")" == "$pid" ]]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      log "server $pid still running after 10 s: killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  [[ -n "$dir" && "$dir" == /tmp/scribbix-redis.* ]] && rm -rf "$dir"
  rm -f "$state/redis-pid" "$state/redis-dir" "$state/url"
}

free_port() {
  node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'
}

start_server() {
  stop_server  # a server left behind by an interrupted run
  local bin dir port
  if ! bin=$(command -v redis-server); then
    log "redis-server not found (install it with scripts/setup)"
    exit 1
  fi
  dir=$(mktemp -d /tmp/scribbix-redis.XXXXXX)
  chmod 700 "$dir"
  echo "$dir" > "$state/redis-dir"
  # A port found free may be taken before the server binds it: try a few.
  for attempt in 1 2 3 4 5; do
    port=${fixed_port:-$(free_port)}
    "$bin" --bind 127.0.0.1 --port "$port" --dir "$dir" --save '' --appendonly no \
      --pidfile "$dir/redis.pid" --daemonize no --logfile "$dir/server.log" < /dev/null > /dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
      if [[ -f "$dir/redis.pid" ]] && redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then
        echo "$pid" > "$state/redis-pid"
        echo "redis://127.0.0.1:$port" > "$state/url"
        log "server $pid on 127.0.0.1:$port"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "$pid" > "$state/redis-pid"
      stop_server
      log "server did not become ready within 10 s"
      exit 1
    fi
    log "server did not start on port $port (attempt $attempt):"
    tail -5 "$dir/server.log" >&2 || true
  done
  rm -rf "$dir"
  rm -f "$state/redis-dir"
  exit 1
}

case "$cmd" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
