#!/usr/bin/env bash
# Run by bench/service/run under scripts/with-test-postgres.sh and
# scripts/with-test-redis.sh: note sync on one node and on two joined by the
# relay (nodes-bench.mjs, with the arguments given), then the storage thread's
# cost per stored edit on PostgreSQL and on SQLite, 1 and 16 jobs a commit
# (store-cost, each in a database of its own).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
node "$here/nodes-bench.mjs" "$@"
cost="$build/bench/store-cost"
if [[ ! -x "$cost" ]]; then
  echo "store-cost: $cost is not built" >&2
  exit 1
fi
batches=${STORE_COST_BATCHES:-2000}
[[ -z "${BENCH_SMOKE:-}" ]] || batches=20
admin=$(cat "$SCRIBBIX_TEST_PG/conninfo")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for k in 1 16; do
  psql "$admin" -Atq -v ON_ERROR_STOP=1 -c "CREATE DATABASE store_cost_$k"
  "$cost" --db "$admin dbname=store_cost_$k" --pg-pid "$(cat "$SCRIBBIX_TEST_PG/pid")" --batch "$k" --batches "$batches"
  "$cost" --db "$scratch/store-cost-$k.db" --batch "$k" --batches "$batches"
done
