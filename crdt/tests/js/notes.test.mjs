// Note documents as the editors write them: rich text through the real
// @slate-yjs/core binding, to-do lists with y-prosemirror descriptions, and
// drawings. The engine's content and summaries must match Yjs and the rules.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import * as Y from 'yjs'
import { createEditor, Editor, Text, Transforms } from 'slate'
import { withYjs, YjsEditor } from '@slate-yjs/core'
import { Schema } from 'prosemirror-model'
import { prosemirrorJSONToYXmlFragment } from 'y-prosemirror'
import { rng, tool, Workdir } from './harness.mjs'
import { checkSession, requireToolOnce, scramble, withSeed } from './sessions.mjs'
import { drawSummary, noteSummary, todoSummary } from './derive.mjs'

const SEEDS = Number(process.env.CRDT_NOTE_SEEDS || 15)
const WORDS = ['Hello', ' world', '😀', 'x', ' ', 'Zeile\n', 'ab\u00a0cd', '  ']

function makeClient (id) {
  const doc = new Y.Doc()
  doc.clientID = id
  doc.updates = []
  doc.on('update', (u, origin) => { if (origin !== 'remote') doc.updates.push(u) })
  const editor = withYjs(createEditor(), doc.get('content', Y.XmlText))
  const inline = new Set(['mention', 'note_link', 'a'])
  const isVoid = new Set(['mention', 'note_link', 'img', 'hr'])
  editor.isInline = (el) => inline.has(el.type)
  editor.isVoid = (el) => isVoid.has(el.type)
  YjsEditor.connect(editor)
  return { doc, editor }
}

let idCounter = 0
const block = (r) => {
  const kind = r.int(6)
  const id = `b${idCounter++}`.padEnd(10, '_')
  if (kind === 0) return { type: 'img', id, url: 'u', caption: [{ text: r.pick(WORDS) }], children: [{ text: '' }] }
  if (kind === 1) return { type: 'hr', id, children: [{ text: '' }] }
  const type = ['p', 'h1', 'blockquote', 'p'][r.int(4)]
  return { type, id, children: [{ text: r.pick(WORDS) }] }
}

function randomPoint (r, editor) {
  const texts = [...Editor.nodes(editor, { at: [], match: Text.isText })]
  if (!texts.length) return null
  const [node, path] = r.pick(texts)
  return { path, offset: r.int(node.text.length + 1) }
}

function slateOp (r, editor) {
  const n = editor.children.length
  const p = randomPoint(r, editor)
  switch (r.int(9)) {
    case 0: Transforms.insertNodes(editor, block(r), { at: [r.int(n + 1)] }); break
    case 1: case 2: if (p) Transforms.insertText(editor, r.pick(WORDS), { at: p }); break
    case 3: if (p) Transforms.delete(editor, { at: p, distance: 1 + r.int(3), unit: 'character' }); break
    case 4: if (n > 1) Transforms.removeNodes(editor, { at: [r.int(n)] }); break
    case 5: {
      if (!p) break
      const q = randomPoint(r, editor)
      if (q) Transforms.setNodes(editor, r.pick([{ bold: true }, { italic: true }, { bold: undefined }, { color: '#f00' }]), { at: { anchor: p, focus: q }, match: Text.isText, split: true })
      break
    }
    case 6: if (p) Transforms.insertNodes(editor, r.chance(0.5) ? { type: 'mention', key: 'a@b.c', value: r.pick(['Ann', 'Bo 😀']), children: [{ text: '' }] } : { type: 'note_link', noteId: 'n1', title: 'Other note', children: [{ text: '' }] }, { at: p }); break
    case 7: if (n) Transforms.setNodes(editor, r.pick([{ type: 'h2' }, { indent: 1 }, { listStyleType: 'todo', checked: true }]), { at: [r.int(n)] }); break
    default: if (p) Transforms.splitNodes(editor, { at: p, always: true })
  }
  YjsEditor.flushLocalChanges(editor)
}

function slateSession (seed, { clients = 3, steps = 50 } = {}) {
  const r = rng(seed)
  const all = []
  for (let i = 0; i < clients; i++) all.push(makeClient(100 + i * 7 + r.int(5)))
  Transforms.insertNodes(all[0].editor, { type: 'p', id: 'first_____', children: [{ text: 'Title' }] }, { at: [0] })
  YjsEditor.flushLocalChanges(all[0].editor)
  for (let s = 0; s < steps; s++) {
    const c = r.pick(all)
    try {
      slateOp(r, c.editor)
    } catch {
      // an edit the editor refuses at that place; the document is unchanged
      YjsEditor.flushLocalChanges(c.editor)
    }
    if (r.chance(0.4)) {
      const from = r.pick(all)
      const to = r.pick(all)
      if (from !== to) {
        try {
          Y.applyUpdate(to.doc, Y.encodeStateAsUpdate(from.doc, Y.encodeStateVector(to.doc)), 'remote')
        } catch {
          // The binding could not follow this remote change into the editor
          // (the document itself took it, and the document is what is
          // checked): the editor reads the document again.
          YjsEditor.disconnect(to.editor)
          YjsEditor.connect(to.editor)
        }
      }
    }
  }
  return { r, updates: all.flatMap((c) => c.doc.updates) }
}

function checkSummary (files, ref, kind, summarize) {
  assert.deepEqual(tool(['derive', '--kind', kind, ...files], { json: true }), summarize(ref), `${kind} summary`)
}

export { slateSession, todoSession, drawSession }
test('rich-text notes through the slate binding', () => {
  requireToolOnce()
  for (let i = 0; i < SEEDS; i++) {
    const seed = 5000 + i
    withSeed(seed, () => {
      const { ref, files, work } = checkSession(seed, { run: slateSession, kinds: { content: 'xmltext' }, keep: true })
      try {
        checkSummary(files, ref, 'note', noteSummary)
      } finally {
        work.close()
      }
    })
  }
})

const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*' },
    heading: { group: 'block', content: 'inline*', attrs: { level: { default: 1 } } },
    text: { group: 'inline' }
  },
  marks: { bold: {} }
})

const STATUS = ['draft', 'todo', 'in_progress', 'complete', 'released', 'bogus']

function todoSession (seed) {
  const r = rng(seed)
  const docs = [new Y.Doc(), new Y.Doc()]
  const updates = []
  docs.forEach((d, i) => { d.clientID = 40 + i; d.on('update', (u, o) => { if (o !== 'remote') updates.push(u) }) })
  for (let s = 0; s < 30; s++) {
    const d = r.pick(docs)
    const tasks = d.getMap('todoTasks')
    const id = `t${r.int(8)}`
    d.transact(() => {
      let task = tasks.get(id)
      if (!(task instanceof Y.Map) || r.chance(0.1)) {
        task = new Y.Map()
        tasks.set(id, task)
        task.set('title', '')
        task.set('status', 'draft')
        task.set('depth', 0)
        task.set('pos', String.fromCharCode(65 + r.int(26)))
        task.set('createdAt', 1700000000000)
        task.set('updatedAt', 1700000000000)
        task.set('notes', new Y.XmlFragment())
      }
      switch (r.int(5)) {
        case 0: task.set('title', r.pick(['milk', ' eggs ', '', 'buy #food !h', 'a\nb', '😀'])); break
        case 1: task.set('status', r.pick(STATUS)); break
        case 2: {
          const frag = task.get('notes')
          if (frag instanceof Y.XmlFragment) {
            const words = r.pick(['Some notes', 'two  words', '   '])
            prosemirrorJSONToYXmlFragment(schema, { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: words, marks: r.chance(0.5) ? [{ type: 'bold' }] : [] }] }, { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Head' }] }] }, frag)
          }
          break
        }
        case 3: if (r.chance(0.3)) tasks.delete(id); break
        default: task.set('pos', String.fromCharCode(65 + r.int(26)))
      }
    })
    if (r.chance(0.5)) Y.applyUpdate(docs[1 - docs.indexOf(d)], Y.encodeStateAsUpdate(d), 'remote')
  }
  return { r, updates }
}

test('to-do lists with rich-text descriptions', () => {
  requireToolOnce()
  for (let i = 0; i < SEEDS; i++) {
    const seed = 7000 + i
    withSeed(seed, () => {
      const { ref, files, work } = checkSession(seed, { run: todoSession, kinds: { todoTasks: 'map' }, keep: true })
      try {
        checkSummary(files, ref, 'todo', todoSummary)
      } finally {
        work.close()
      }
    })
  }
})

function drawSession (seed) {
  const r = rng(seed)
  const docs = [new Y.Doc(), new Y.Doc()]
  const updates = []
  docs.forEach((d, i) => { d.clientID = 60 + i; d.on('update', (u, o) => { if (o !== 'remote') updates.push(u) }) })
  for (let s = 0; s < 25; s++) {
    const d = r.pick(docs)
    const id = `e${r.int(6)}`
    const type = r.pick(['rectangle', 'text', 'line', 'arrow', 'freedraw', 'ellipse'])
    const el = { id, type, version: s, versionNonce: r.int(1e6), isDeleted: r.chance(0.15), index: `a${r.int(4)}`, width: r.pick([0, 10]), height: r.pick([0, 5]) }
    if (type === 'text') el.text = r.pick(['Label', ' two\n\nlines ', '', '  '])
    if (type === 'line' || type === 'arrow') el.points = r.chance(0.7) ? [[0, 0], [1, 1]] : [[0, 0]]
    d.getMap('drawElements').set(id, el)
    if (r.chance(0.2)) d.getMap('drawFiles').set('f1', { id: 'f1', mimeType: 'image/png', url: 'https://x/f1', size: 3, created: 1 })
    if (r.chance(0.5)) Y.applyUpdate(docs[1 - docs.indexOf(d)], Y.encodeStateAsUpdate(d), 'remote')
  }
  return { r, updates }
}

test('drawings', () => {
  requireToolOnce()
  for (let i = 0; i < SEEDS; i++) {
    const seed = 9000 + i
    withSeed(seed, () => {
      const { ref, files, work } = checkSession(seed, { run: drawSession, kinds: { drawElements: 'map', drawFiles: 'map' }, keep: true })
      try {
        checkSummary(files, ref, 'draw', drawSummary)
      } finally {
        work.close()
      }
    })
  }
})

test('summary examples', () => {
  requireToolOnce()
  const work = new Workdir()
  try {
    const derive = (doc, kind) => tool(['derive', '--kind', kind, work.file(Y.encodeStateAsUpdate(doc))], { json: true })
    const todo = (titles) => {
      const d = new Y.Doc()
      titles.forEach(([title, status], i) => {
        const t = new Y.Map()
        d.getMap('todoTasks').set(`id${i}`, t)
        t.set('title', title)
        t.set('status', status)
        t.set('pos', `V${i}`)
      })
      return d
    }
    assert.equal(derive(todo([['milk', 'todo'], ['eggs', 'complete'], ['', 'draft']]), 'todo').preview, '1/3 \u00b7 milk \u00b7 eggs')
    assert.equal(derive(todo([['', 'todo'], ['', 'complete'], ['', 'draft']]), 'todo').preview, 'To-dos \u00b7 1/3 done')
    assert.deepEqual(derive(todo([]), 'todo'), { preview: '', searchText: '', hasContent: false })
    const draw = (n) => {
      const d = new Y.Doc()
      for (let i = 0; i < n; i++) d.getMap('drawElements').set(`r${i}`, { id: `r${i}`, type: 'rectangle', width: 5, height: 5, isDeleted: false })
      return d
    }
    assert.equal(derive(draw(1), 'draw').preview, 'Drawing \u00b7 1 object')
    assert.equal(derive(draw(3), 'draw').preview, 'Drawing \u00b7 3 objects')
    assert.deepEqual(derive(draw(0), 'draw'), { preview: '', searchText: '', hasContent: false })
    const note = new Y.Doc()
    const { editor } = { editor: withYjs(createEditor(), note.get('content', Y.XmlText)) }
    YjsEditor.connect(editor)
    Transforms.insertNodes(editor, [{ type: 'h1', children: [{ text: 'Plan' }] }, { type: 'p', children: [{ text: 'long '.repeat(40) }] }], { at: [0] })
    YjsEditor.flushLocalChanges(editor)
    const s = derive(note, 'note')
    assert.equal(s.searchText, 'Plan\n' + 'long '.repeat(40).trim())
    assert.equal(s.preview, ('Plan ' + 'long '.repeat(40)).slice(0, 140))
    assert.equal(s.hasContent, true)
  } finally {
    work.close()
  }
})

test('bad input exits with status 2 and one line', async () => {
  requireToolOnce()
  const { toolFails } = await import('./harness.mjs')
  const work = new Workdir()
  try {
    for (const args of [['merge', work.file(new Uint8Array([1, 200]))], ['dump', '/nonexistent/file'], ['derive', '--kind', 'poem', work.file(new Uint8Array([0, 0]))], ['frobnicate'], ['diff', work.file(new Uint8Array([7]))]]) {
      const { status, stderr } = toolFails(args)
      assert.equal(status, 2, args.join(' '))
      assert.equal(stderr.trim().split('\n').length, 1)
    }
    void scramble
  } finally {
    work.close()
  }
})
