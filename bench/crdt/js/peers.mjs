// Peers of the crdt benchmark, one library per process:
//   node peers.mjs prepare TRACE.json.gz OUTDIR   per-edit updates and final state (by Yjs)
//   node --expose-gc peers.mjs yjs OUTDIR         Yjs 13.6 figures as JSON
//   node --expose-gc peers.mjs ywasm OUTDIR       ywasm figures as JSON
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import { gunzipSync } from 'node:zlib'
import { join } from 'node:path'
import { createRequire } from 'node:module'
import * as Y from 'yjs'

const RUNS = Number(process.env.CRDT_BENCH_RUNS || 5)
const [, , mode, a, b] = process.argv

function writeVarUint (out, n) {
  while (n > 127) { out.push(0x80 | (n & 127)); n = Math.floor(n / 128) }
  out.push(n)
}

// Updates are stored as one file: each one's length (varuint) then its bytes.
function readUpdates (dir) {
  const buf = readFileSync(join(dir, 'updates.bin'))
  const out = []
  let i = 0
  while (i < buf.length) {
    let len = 0; let mult = 1; let c
    do { c = buf[i++]; len += (c & 127) * mult; mult *= 128 } while (c >= 128)
    out.push(new Uint8Array(buf.buffer, buf.byteOffset + i, len))
    i += len
  }
  return out
}

// Fastest of `runs`; the cheap rows take more runs, on every side alike.
function best (fn, runs = RUNS) {
  let min = Infinity
  for (let r = 0; r < runs; r++) {
    const t = process.hrtime.bigint()
    fn()
    min = Math.min(min, Number(process.hrtime.bigint() - t) / 1e6)
  }
  return min
}

function prepare (trace, dir) {
  mkdirSync(dir, { recursive: true })
  const data = JSON.parse(gunzipSync(readFileSync(trace)).toString('utf8'))
  const doc = new Y.Doc()
  doc.clientID = 3000000000  // a realistic, full-width client id
  const text = doc.getText('text')
  const bytes = []
  let count = 0
  doc.on('update', (u) => { writeVarUint(bytes, u.length); for (const x of u) bytes.push(x); count++ })
  for (const txn of data.txns) {
    doc.transact(() => {
      for (const [pos, del, ins] of txn.patches) {
        if (del) text.delete(pos, del)
        if (ins) text.insert(pos, ins)
      }
    })
  }
  if (text.toString() !== data.endContent) throw new Error('replay does not give the end content')
  writeFileSync(join(dir, 'updates.bin'), Buffer.from(bytes))
  writeFileSync(join(dir, 'final.bin'), Y.encodeStateAsUpdate(doc))
  writeFileSync(join(dir, 'meta.json'), JSON.stringify({ updates: count, finalBytes: Y.encodeStateAsUpdate(doc).length, length: text.length }))
}

function mergeTree (merge, updates) {
  let level = updates
  while (level.length > 1) {
    const next = []
    for (let i = 0; i < level.length; i += 64) next.push(merge(level.slice(i, i + 64)))
    level = next
  }
  return level[0]
}

function yjs (dir) {
  const updates = readUpdates(dir)
  const final = readFileSync(join(dir, 'final.bin'))
  const out = {}
  out.remoteApply = best(() => { const d = new Y.Doc(); for (const u of updates) Y.applyUpdate(d, u) })
  out.load = best(() => { const d = new Y.Doc(); Y.applyUpdate(d, final) }, 4 * RUNS)
  const loaded = new Y.Doc()
  Y.applyUpdate(loaded, final)
  out.encodeState = best(() => Y.encodeStateAsUpdate(loaded), 4 * RUNS)
  out.encodeStateVector = best(() => Y.encodeStateVector(loaded))
  out.identical = Buffer.from(Y.encodeStateAsUpdate(loaded)).equals(final)
  out.mergeTree = best(() => mergeTree(Y.mergeUpdates, updates))
  global.gc()
  const before = process.memoryUsage().heapUsed
  const kept = new Y.Doc()
  Y.applyUpdate(kept, final)
  kept.getText('text')
  global.gc()
  out.memory = process.memoryUsage().heapUsed - before
  if (kept.getText('text').length < 0) throw new Error('unreachable')
  return out
}

function ywasm (dir) {
  const require = createRequire(import.meta.url)
  const W = require('ywasm')
  const updates = readUpdates(dir)
  const final = new Uint8Array(readFileSync(join(dir, 'final.bin')))
  const out = {}
  // ywasm keeps its memory once grown: measure the load's growth first.
  const mem = () => W.__wasm.memory.buffer.byteLength
  const before = mem()
  const kept = new W.YDoc({ clientID: 2 })
  W.applyUpdate(kept, final)
  out.memory = mem() - before
  out.remoteApply = best(() => { const d = new W.YDoc({}); for (const u of updates) W.applyUpdate(d, u); d.free() })
  out.load = best(() => { const d = new W.YDoc({}); W.applyUpdate(d, final); d.free() }, 4 * RUNS)
  out.encodeState = best(() => W.encodeStateAsUpdate(kept), 4 * RUNS)
  out.encodeStateVector = best(() => W.encodeStateVector(kept))
  out.identical = Buffer.from(W.encodeStateAsUpdate(kept)).equals(Buffer.from(final))
  return out
}

if (mode === 'prepare') prepare(a, b)
else if (mode === 'yjs') console.log(JSON.stringify(yjs(a)))
else if (mode === 'ywasm') console.log(JSON.stringify(ywasm(a)))
else { console.error('usage: peers.mjs prepare TRACE OUTDIR | yjs OUTDIR | ywasm OUTDIR'); process.exit(2) }
