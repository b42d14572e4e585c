// Prints the goal table of one trace from the figures of the same run.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const [, , trace, dir] = process.argv
const meta = JSON.parse(readFileSync(join(dir, 'meta.json'), 'utf8'))
const yjs = JSON.parse(readFileSync(join(dir, 'yjs.json'), 'utf8'))
const ywasm = JSON.parse(readFileSync(join(dir, 'ywasm.json'), 'utf8'))
const runs = JSON.parse(readFileSync(join(dir, 'crdt.json'), 'utf8')).benchmarks.filter((b) => b.run_type === 'iteration')
const ms = (name) => {
  const rs = runs.filter((b) => b.run_name.startsWith(`BM_${name}/`) || b.name === `BM_${name}`)
  const f = { ms: 1, us: 1e-3, ns: 1e-6 }
  return Math.min(...rs.map((b) => b.real_time * f[b.time_unit]))
}
const counter = (name, c) => runs.find((b) => b.run_name.startsWith(`BM_${name}/`))?.[c]
const ours = {
  remoteApply: ms('RemoteApply'),
  load: ms('Load'),
  encodeState: ms('EncodeState'),
  encodeStateVector: ms('EncodeStateVector'),
  mergeAll: ms('MergeAll'),
  mergeTree: ms('MergeTree64'),
  memory: counter('MemoryAfterLoad', 'bytes'),
  identical: counter('EncodeState', 'identical') === 1 && counter('RemoteApply', 'identical') === 1
}
const f = (x) => x === undefined ? 'n/a' : x >= 100 ? x.toFixed(0) : x >= 1 ? x.toFixed(1) : x.toFixed(3)
const mb = (x) => (x / 1048576).toFixed(2) + ' MB'
const rows = [
  ['remote apply, every edit\'s update one by one (ms)', f(yjs.remoteApply), f(ywasm.remoteApply), f(ours.remoteApply), '≤ 0.5 × ywasm', ours.remoteApply <= 0.5 * ywasm.remoteApply],
  ['load the final state into a fresh document (ms)', f(yjs.load), f(ywasm.load), f(ours.load), '≤ ywasm', ours.load <= ywasm.load],
  ['encode the state (ms)', f(yjs.encodeState), f(ywasm.encodeState), f(ours.encodeState), '≤ ywasm', ours.encodeState <= ywasm.encodeState],
  ['encode the state vector (ms)', f(yjs.encodeStateVector), f(ywasm.encodeStateVector), f(ours.encodeStateVector), '≤ ywasm', ours.encodeStateVector <= ywasm.encodeStateVector],
  ['encoded state byte-identical to Yjs\'s', '', String(ywasm.identical), String(ours.identical), 'yes', ours.identical],
  ['merge all updates, one call (ms)', 'super-linear', 'none', f(ours.mergeAll), '≤ 0.2 × Yjs tree', ours.mergeAll <= 0.2 * yjs.mergeTree],
  ['merge all updates, tree of 64-update calls (ms)', f(yjs.mergeTree), 'none', f(ours.mergeTree), '≤ 0.2 × Yjs tree', ours.mergeTree <= 0.2 * yjs.mergeTree],
  ['memory held by the loaded document', mb(yjs.memory), mb(ywasm.memory), mb(ours.memory), '≤ 0.5 × min', ours.memory <= 0.5 * Math.min(yjs.memory, ywasm.memory)]
]
console.log(`\n${trace}: ${meta.updates} updates, final state ${meta.finalBytes} bytes (fastest of 5 runs each, of 20 for load and encode; wall time)`)
console.log('| Row | Yjs 13.6 | ywasm 0.18 | crdt | Goal | Met |')
console.log('|---|---|---|---|---|---|')
for (const r of rows) console.log(`| ${r[0]} | ${r[1]} | ${r[2]} | ${r[3]} | ${r[4]} | ${r[5] ? 'yes' : 'NO'} |`)
