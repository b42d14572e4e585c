// Runs a `make` target of the README as a person would, in its own process
// group, ended whole should it outlast `limitMs`.
import { spawn } from 'node:child_process';
import { ROOT } from '../harness/index.mjs';

/** Gives the exit code, what it printed, and `tail(text, lines)` for failure messages. */
export async function runMake(target, { env = {}, limitMs }) {
  const child = spawn('make', [target], {
    cwd: ROOT,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, limitMs);
  const code = await new Promise((resolve) => child.on('close', resolve));
  clearTimeout(timer);
  return { code, out, err };
}

export const tail = (text, lines) => text.split('\n').slice(-lines).join('\n');
