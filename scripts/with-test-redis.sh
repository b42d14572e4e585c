#!/usr/bin/env bash
# Runs a command with a private Redis beside it (see service/tests/redis_test_server.sh):
# SCRIBBIX_TEST_REDIS holds its redis:// address. The server is stopped when the command ends.
#   scripts/with-test-redis.sh node --test relay/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=$(mktemp -d)
stop() { "$root/service/tests/redis_test_server.sh" stop "$state" || true; rm -rf "$state"; }
trap stop EXIT
trap 'exit 130' INT TERM
"$root/service/tests/redis_test_server.sh" start "$state"
SCRIBBIX_TEST_REDIS=$(cat "$state/url")
export SCRIBBIX_TEST_REDIS
"$@"
