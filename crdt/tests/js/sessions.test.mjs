// Randomized multi-client sessions in real Yjs; the engine must agree with
// Yjs on state vectors and content, and its encodings must read back in Yjs.
// Set CRDT_SEEDS=N for more sessions, CRDT_SEED=S to replay one.
import { test } from 'node:test'
import { checkSession, requireToolOnce, withSeed } from './sessions.mjs'

const count = Number(process.env.CRDT_SEEDS || 60)
const seeds = process.env.CRDT_SEED ? [Number(process.env.CRDT_SEED)] : Array.from({ length: count }, (_, i) => 1000 + i)

test('randomized sessions agree with Yjs', () => {
  requireToolOnce()
  for (const seed of seeds) withSeed(seed, () => checkSession(seed, { clients: 2 + (seed % 3), steps: 40 + (seed % 50) }))
})
