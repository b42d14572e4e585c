// The note summary rules, written from the product's rules independently of
// the engine, over what Yjs and the editors' bindings read from a document.
import * as Y from 'yjs'
import { yTextToSlateElement } from '@slate-yjs/core'

const PREVIEW_LENGTH = 140
const SEARCH_TEXT_LENGTH = 100000
const DOT = ' \u00b7 '

const collapse = (s) => s.replace(/\n{2,}/g, '\n')
const flatten = (s) => s.replace(/\n/g, ' ').replace(/\s+/g, ' ').trim()
// Cut by UTF-16 units, never leaving half a surrogate pair.
const cut = (s, n) => {
  let out = s.slice(0, n)
  const last = out.charCodeAt(out.length - 1)
  if (out.length === n && last >= 0xd800 && last <= 0xdbff) out = out.slice(0, -1)
  return out
}

export function deriveFromValue (value) {
  let budget = 100000
  const parts = []
  const walk = (nodes) => {
    for (const n of nodes) {
      if (budget <= 0) return
      if (typeof n.text === 'string') {
        parts.push(n.text)
        budget -= n.text.length
      } else if (n.type === 'mention') {
        const v = n.value === undefined ? '' : String(n.value)
        parts.push('@' + v)
        budget -= v.length + 1
      } else if (n.type === 'note_link') {
        const t = n.title === undefined ? '' : String(n.title)
        parts.push(t)
        budget -= t.length
      } else {
        if (Array.isArray(n.caption)) { walk(n.caption); parts.push('\n') }
        if (Array.isArray(n.children)) { walk(n.children); parts.push('\n') }
      }
    }
  }
  walk(value)
  const searchText = cut(collapse(parts.join('')).trim(), SEARCH_TEXT_LENGTH)
  return { preview: cut(flatten(searchText), PREVIEW_LENGTH), searchText }
}

export function noteSummary (doc) {
  const content = doc.get('content', Y.XmlText)
  const value = yTextToSlateElement(content).children
  return { ...deriveFromValue(content.length > 0 ? value : []), hasContent: content.length > 0 }
}

const STATUSES = ['draft', 'todo', 'in_progress', 'complete', 'released']

function fragmentText (frag, budget) {
  let out = ''
  const walk = (t) => {
    for (const c of t.toArray()) {
      if (budget <= 0) return
      if (c instanceof Y.XmlText) {
        const s = c.toString() === '' ? '' : c.toDelta().map((d) => typeof d.insert === 'string' ? d.insert : '').join('')
        out += s
        budget -= s.length
      } else if (c instanceof Y.XmlElement) {
        walk(c)
        out += '\n'
      }
    }
  }
  walk(frag)
  return out
}

export function todoSummary (doc) {
  const map = doc.getMap('todoTasks')
  const tasks = []
  map.forEach((v, id) => {
    if (!(v instanceof Y.Map)) return
    const title = v.get('title')
    const status = v.get('status')
    const pos = v.get('pos')
    const notes = v.get('notes')
    tasks.push({
      id,
      title: typeof title === 'string' ? title : '',
      status: STATUSES.includes(status) ? status : 'todo',
      pos: typeof pos === 'string' ? pos : '',
      notes: notes instanceof Y.XmlFragment ? notes : null
    })
  })
  tasks.sort((a, b) => a.pos < b.pos ? -1 : a.pos > b.pos ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  let budget = 100000
  const titles = []
  for (const t of tasks) {
    const title = t.title.trim()
    if (!title || budget <= 0) continue
    titles.push(title)
    budget -= title.length + 1
  }
  const S = cut(titles.join('\n').trim(), SEARCH_TEXT_LENGTH)
  const done = tasks.filter((t) => t.status === 'complete' || t.status === 'released').length
  const counter = `${done}/${tasks.length}`
  const preview = S ? cut(counter + DOT + flatten(S.replace(/\n/g, DOT)), PREVIEW_LENGTH) : tasks.length ? `To-dos${DOT}${counter} done` : ''
  const texts = S ? [S] : []
  let left = 100000 - S.length
  for (const t of tasks) {
    if (!t.notes || left <= 0) continue
    const text = cut(collapse(fragmentText(t.notes, left)).trim(), left)
    if (!text) continue
    left -= text.length + 1
    texts.push(text)
  }
  return { preview, searchText: cut(texts.join('\n'), SEARCH_TEXT_LENGTH), hasContent: map.size > 0 }
}

export function drawSummary (doc) {
  const map = doc.getMap('drawElements')
  const els = []
  map.forEach((e) => {
    if (!e || typeof e !== 'object' || Array.isArray(e) || e instanceof Uint8Array || e instanceof Y.AbstractType) return
    if (e.isDeleted !== true) {
      const linear = e.type === 'line' || e.type === 'arrow'
      const degenerate = linear ? !(Array.isArray(e.points) && e.points.length >= 2) : !((typeof e.width === 'number' && e.width !== 0) || (typeof e.height === 'number' && e.height !== 0))
      if (degenerate) return
    }
    els.push(e)
  })
  const key = (e) => typeof e.index === 'string' ? e.index : ''
  const id = (e) => typeof e.id === 'string' ? e.id : ''
  els.sort((a, b) => key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : id(a) < id(b) ? -1 : id(a) > id(b) ? 1 : 0)
  const live = els.filter((e) => e.isDeleted !== true)
  let budget = 100000
  const texts = []
  for (const e of live) {
    const text = typeof e.text === 'string' ? e.text.trim() : ''
    if (!text || budget <= 0) continue
    texts.push(text)
    budget -= text.length + 1
  }
  const searchText = cut(collapse(texts.join('\n')).trim(), SEARCH_TEXT_LENGTH)
  const n = live.length
  const preview = searchText ? cut(flatten(searchText), PREVIEW_LENGTH) : n ? `Drawing${DOT}${n} ${n === 1 ? 'object' : 'objects'}` : ''
  return { preview, searchText, hasContent: map.size > 0 }
}
