#!/usr/bin/env bash
# Runs a command with a private PostgreSQL beside it (see service/tests/pg_test_server.sh):
# SCRIBBIX_TEST_PG names the server's state folder, and the test harness gives every service
# it starts a database of its own there. The server is stopped when the command ends.
#   scripts/with-test-postgres.sh node --test protocol/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=$(mktemp -d)
stop() { "$root/service/tests/pg_test_server.sh" stop "$state" || true; rm -rf "$state"; }
trap stop EXIT
trap 'exit 130' INT TERM
"$root/service/tests/pg_test_server.sh" start "$state"
export SCRIBBIX_TEST_PG="$state"
"$@"
