// Randomized editing sessions through real Yjs, and the checks that the
// engine (through crdt-tool) agrees with Yjs about them.
import assert from 'node:assert/strict'
import * as Y from 'yjs'
import { requireTool, rng, shuffle, tool, Workdir } from './harness.mjs'

let toolChecked = false
export function requireToolOnce () {
  if (!toolChecked) requireTool()
  toolChecked = true
}

export const ROOT_KINDS = { t: 'text', m: 'map', a: 'array', x: 'xmlfragment', xt: 'xmltext' }
export const typeArgs = (kinds) => Object.entries(kinds).flatMap(([n, k]) => ['--type', `${n}=${k}`])

const WORDS = ['a', 'hello', ' ', 'wörld', '😀', 'x😀y', '\n', 'ab', '中文', 'q']

function randomValue (r, depth = 0) {
  switch (r.int(depth > 1 ? 6 : 8)) {
    case 0: return r.int(1000) - 500
    case 1: return r.next() * 100
    case 2: return r.pick(WORDS)
    case 3: return r.chance(0.5)
    case 4: return null
    case 5: return new Uint8Array([r.int(256), r.int(256)])
    case 6: return [randomValue(r, depth + 1), randomValue(r, depth + 1)]
    default: return { k: randomValue(r, depth + 1), [r.pick(['z', '1', 'b'])]: randomValue(r, depth + 1) }
  }
}

function randomType (r) {
  switch (r.int(3)) {
    case 0: {
      const m = new Y.Map()
      m.set('v', randomValue(r))
      return m
    }
    case 1: return Y.Array.from([randomValue(r)])
    default: return new Y.Text(r.pick(WORDS))
  }
}

const MARKS = [{ bold: true }, { bold: null }, { italic: true }, { color: 'red' }, { href: { url: 'u' } }, {}]

function textOp (r, text) {
  const len = text.length
  switch (r.int(5)) {
    case 0:
    case 1: text.insert(r.int(len + 1), r.pick(WORDS), r.chance(0.3) ? r.pick(MARKS) : undefined); break
    case 2: if (len > 0) { const i = r.int(len); text.delete(i, 1 + r.int(Math.min(4, len - i))) } break
    case 3: if (len > 0) { const i = r.int(len); text.format(i, 1 + r.int(len - i), r.pick(MARKS)) } break
    default: text.insertEmbed(r.int(len + 1), { image: r.pick(WORDS) }, r.chance(0.3) ? { bold: true } : undefined)
  }
}

function mapOp (r, map) {
  const key = r.pick(['a', 'b', 'c', 'd', '2'])
  if (r.chance(0.2)) map.delete(key)
  else if (r.chance(0.2)) map.set(key, randomType(r))
  else {
    const cur = map.get(key)
    if (cur instanceof Y.Map && r.chance(0.5)) cur.set(r.pick(['p', 'q']), randomValue(r))
    else if (cur instanceof Y.Text && r.chance(0.5)) textOp(r, cur)
    else map.set(key, randomValue(r))
  }
}

function arrayOp (r, arr) {
  const len = arr.length
  if (len > 0 && r.chance(0.3)) {
    const i = r.int(len)
    arr.delete(i, 1 + r.int(Math.min(3, len - i)))
  } else if (r.chance(0.2)) {
    arr.insert(r.int(len + 1), [randomType(r)])
  } else {
    const vals = []
    for (let i = r.int(3); i >= 0; i--) vals.push(randomValue(r))
    arr.insert(r.int(len + 1), vals)
  }
}

function xmlOp (r, frag) {
  const len = frag.length
  if (len > 0 && r.chance(0.25)) {
    frag.delete(r.int(len), 1)
  } else if (len > 0 && r.chance(0.4)) {
    const child = frag.get(r.int(len))
    if (child instanceof Y.XmlElement) {
      if (r.chance(0.5)) child.setAttribute(r.pick(['class', 'id', 'data-x']), r.pick(WORDS))
      else if (child.length > 0 && child.get(0) instanceof Y.XmlText) textOp(r, child.get(0))
      else child.insert(0, [new Y.XmlText(r.pick(WORDS))])
    } else if (child instanceof Y.XmlText) {
      textOp(r, child)
    }
  } else if (r.chance(0.6)) {
    const el = new Y.XmlElement(r.pick(['p', 'h1', 'Blockquote']))
    el.setAttribute('k', r.pick(WORDS))
    el.insert(0, [new Y.XmlText(r.pick(WORDS))])
    frag.insert(r.int(len + 1), [el])
  } else {
    frag.insert(r.int(len + 1), [new Y.XmlText(r.pick(WORDS))])
  }
}

function xmlTextOp (r, xt) {
  if (r.chance(0.2)) {
    // an embedded element as the rich-text binding writes it
    const child = new Y.XmlText()
    child.insert(0, r.pick(WORDS), r.chance(0.5) ? { bold: true } : {})
    child.setAttribute('type', r.pick(['p', 'h1', 'mention']))
    xt.insertEmbed(r.int(xt.length + 1), child)
  } else if (r.chance(0.1)) {
    xt.setAttribute('type', r.pick(WORDS))
  } else {
    textOp(r, xt)
  }
}

// Runs a session; returns every update each client produced, in order.
export function runSession (seed, { clients = 3, steps = 60 } = {}) {
  const r = rng(seed)
  const docs = []
  const ids = new Set()
  while (ids.size < clients) ids.add(1 + r.int(r.chance(0.2) ? 2 ** 31 : 2 ** 32 - 1))
  for (const id of ids) {
    const d = new Y.Doc()
    d.clientID = id
    d.updates = []
    d.on('update', (u, origin) => { if (origin !== 'remote') d.updates.push(u) })
    docs.push(d)
  }
  for (let s = 0; s < steps; s++) {
    const d = r.pick(docs)
    d.transact(() => {
      for (let k = 1 + r.int(3); k > 0; k--) {
        switch (r.int(5)) {
          case 0: textOp(r, d.getText('t')); break
          case 1: mapOp(r, d.getMap('m')); break
          case 2: arrayOp(r, d.getArray('a')); break
          case 3: xmlOp(r, d.getXmlFragment('x')); break
          default: xmlTextOp(r, d.get('xt', Y.XmlText))
        }
      }
    })
    if (r.chance(0.3)) {
      // one peer catches up with another
      const from = r.pick(docs)
      const to = r.pick(docs)
      if (from !== to) Y.applyUpdate(to, Y.encodeStateAsUpdate(from, Y.encodeStateVector(to)), 'remote')
    }
  }
  return { r, updates: docs.flatMap((d) => d.updates) }
}

// The delivery order the engine sees: shuffled, some updates twice, some
// runs merged by Yjs into one.
export function scramble (r, updates) {
  let out = shuffle(r, updates)
  for (let i = r.int(4); i > 0 && out.length; i--) out.push(out[r.int(out.length)])
  if (out.length > 3 && r.chance(0.6)) {
    const at = r.int(out.length - 2)
    const n = 2 + r.int(Math.min(5, out.length - at - 1))
    out = [...out.slice(0, at), Y.mergeUpdates(out.slice(at, at + n)), ...out.slice(at + n)]
  }
  return out
}

export function docFrom (updates) {
  const d = new Y.Doc()
  for (const u of updates) Y.applyUpdate(d, u)
  return d
}

const CTORS = { text: Y.Text, map: Y.Map, array: Y.Array, xmlfragment: Y.XmlFragment, xmltext: Y.XmlText }

export function yjsJson (doc, kinds) {
  const out = {}
  for (const [name, kind] of Object.entries(kinds)) out[name] = doc.get(name, CTORS[kind]).toJSON()
  return JSON.parse(JSON.stringify(out))
}

export const bytesEqual = (a, b) => Buffer.from(a).equals(Buffer.from(b))

// The engine's view of a delivery agrees with Yjs's (`ref`: Yjs's document
// for it, by default Yjs given the updates in the same order).
export function checkDelivery (work, delivery, kinds, label, ref = docFrom(delivery)) {
  const files = work.files(delivery)
  assert.ok(bytesEqual(tool(['state-vector', ...files]), Y.encodeStateVector(ref)), `${label}: state vector`)
  assert.deepEqual(tool(['dump', ...typeArgs(kinds), ...files], { json: true }), yjsJson(ref, kinds), `${label}: content`)
  return { files, ref }
}

// Every check of one session.
export function checkSession (seed, opts = {}) {
  const kinds = opts.kinds || ROOT_KINDS
  const { r, updates } = (opts.run || runSession)(seed, opts)
  const work = new Workdir()
  try {
    const delivery = scramble(r, updates)
    const { files, ref } = checkDelivery(work, delivery, kinds, 'full delivery')
    const full = tool(['diff', work.file(new Uint8Array([0])), ...files])
    const fromFull = docFrom([full])
    assert.deepEqual(yjsJson(fromFull, kinds), yjsJson(ref, kinds), 'encoded state read by Yjs')
    assert.ok(bytesEqual(Y.encodeStateVector(fromFull), Y.encodeStateVector(ref)), 'encoded state: state vector')

    const merged = tool(['merge', ...files])
    const fromMerged = docFrom([merged])
    assert.deepEqual(yjsJson(fromMerged, kinds), yjsJson(ref, kinds), 'merged update read by Yjs')
    assert.ok(bytesEqual(tool(['state-vector', work.file(merged)]), Y.encodeStateVector(ref)), 'merged: state vector')

    // A peer that has only part of the updates (pending structs and deletes
    // included) receives the engine's diff and converges.
    const part = delivery.slice(0, r.int(delivery.length))
    const partial = docFrom(part)
    // Yjs keeps a struct pending until something it recorded as missing
    // arrives, which can be more than the struct needs; the engine integrates
    // a struct as soon as what it needs is there. Yjs given the same updates
    // at once integrates everything it can, like the engine.
    if (part.length) checkDelivery(work, part, kinds, 'partial delivery', docFrom([Y.mergeUpdates(part)]))
    const diff = tool(['diff', work.file(Y.encodeStateVector(partial)), ...files])
    Y.applyUpdate(partial, diff)
    assert.deepEqual(yjsJson(partial, kinds), yjsJson(ref, kinds), 'diff applied in Yjs converges')
    assert.ok(bytesEqual(Y.encodeStateVector(partial), Y.encodeStateVector(ref)), 'diff: state vector')
    return { ref, files, work }
  } finally {
    if (!opts.keep) work.close()
  }
}

export function withSeed (seed, fn) {
  try {
    return fn()
  } catch (e) {
    e.message = `seed ${seed}: ${e.message}`
    throw e
  }
}
