// For test runs on PostgreSQL: when SCRIBBIX_TEST_PG names the state folder of
// the private server that scripts/with-test-postgres.sh started, every data
// folder a test gives the service gets a database of its own on that server
// (the same one again when a service restarts over the folder).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

/** The service's extra arguments for `dataDir`: `--db …` on a test run on PostgreSQL, else none. */
export function testDatabaseArgs(dataDir) {
  const state = process.env.SCRIBBIX_TEST_PG;
  if (!state) return [];
  const admin = fs.readFileSync(path.join(state, 'conninfo'), 'utf8').trim();
  // Hex digits only: safe as a name without quoting.
  const name = `data_${createHash('sha256').update(path.resolve(dataDir)).digest('hex').slice(0, 24)}`;
  const exists = execFileSync('psql', [admin, '-Atq', '-c', `SELECT 1 FROM pg_database WHERE datname = '${name}'`],
    { encoding: 'utf8', timeout: 30_000 });
  if (exists.trim() !== '1') {
    execFileSync('psql', [admin, '-q', '-v', 'ON_ERROR_STOP=1', '-c', `CREATE DATABASE ${name}`],
      { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60_000 });
  }
  return ['--db', admin.replace(/dbname=\S+/, `dbname=${name}`)];
}
