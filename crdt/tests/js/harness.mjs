// Shared helpers of the differential tests: the tool under test, seeded
// randomness and temporary update files.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
export const TOOL = resolve(here, process.env.CRDT_TOOL || '../../../build/crdt/crdt-tool')

export function requireTool () {
  if (!existsSync(TOOL)) {
    throw new Error(`crdt-tool not found at ${TOOL}: build it first or set CRDT_TOOL`)
  }
}

// mulberry32: small, fast and reproducible.
export function rng (seed) {
  let a = seed >>> 0
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (arr) => arr[Math.floor(next() * arr.length)],
    chance: (p) => next() < p
  }
}

export function shuffle (r, arr) {
  const a = arr.slice()
  for (let i = a.length - 1; i > 0; i--) {
    const j = r.int(i + 1)
    ;[a[i], a[j]] = [a[j], a[i]]
  }
  return a
}

export class Workdir {
  constructor () {
    this.dir = mkdtempSync(join(tmpdir(), 'crdt-diff-'))
    this.n = 0
  }

  file (bytes) {
    const p = join(this.dir, `u${this.n++}.bin`)
    writeFileSync(p, bytes)
    return p
  }

  files (updates) { return updates.map((u) => this.file(u)) }

  close () { rmSync(this.dir, { recursive: true, force: true }) }
}

export function tool (args, { json = false } = {}) {
  const out = execFileSync(TOOL, args, { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'pipe'] })
  return json ? JSON.parse(out.toString('utf8')) : new Uint8Array(out)
}

// Runs the tool expecting failure; returns { status, stderr }.
export function toolFails (args) {
  try {
    execFileSync(TOOL, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  } catch (e) {
    return { status: e.status, stderr: e.stderr.toString('utf8') }
  }
  return { status: 0, stderr: '' }
}
