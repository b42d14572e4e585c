import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { splitFilesForHydration, isFatFileRecord, isSlimFileRef } from './files';
import {
  copyRecord, elementsFromDoc, elementsMap, filesMap, isNewerElement, stateToScene, unresolvedImageFileIds, writeSceneToDoc,
  type DrawElement,
} from './scene';

const rect = (id: string, over: Partial<DrawElement> = {}): DrawElement =>
  ({ id, type: 'rectangle', width: 10, height: 10, version: 1, versionNonce: 1, isDeleted: false, index: 'a0', ...over });
const origin = { test: true };

describe('reading a scene', () => {
  it('keeps deleted and non-degenerate elements, in index order then id, as copies', () => {
    const doc = new Y.Doc();
    const map = elementsMap(doc);
    const cases: DrawElement[] = [
      rect('z', { index: 'a1' }),
      rect('b', { index: 'a0' }),
      rect('a', { index: 'a0' }),
      rect('noIndex', { index: undefined }),
      rect('flat', { width: 0, height: 0 }), // zero size: dropped
      rect('thin', { width: 0, height: 5 }), // one dimension is enough
      rect('gone', { width: 0, height: 0, isDeleted: true }), // deletions always read
      { id: 'dot', type: 'line', points: [[0, 0]], version: 1 }, // one point: dropped
      { id: 'stroke', type: 'freedraw', points: [[0, 0], [1, 1]], version: 1, index: 'a2' },
      { id: 'pointless', type: 'arrow', width: 5, height: 5, version: 1 }, // linear without points: dropped
    ];
    for (const e of cases) map.set(e.id, e);
    map.set('junk', 'not an element' as unknown as DrawElement);
    const read = elementsFromDoc(doc);
    expect(read.map((e) => e.id)).toEqual(['noIndex', 'a', 'b', 'gone', 'thin', 'z', 'stroke']);
    // A copy: the board may change what it is given without touching the document.
    (read[1] as Record<string, unknown>).width = 99;
    expect(map.get('a')!.width).toBe(10);
  });
});

describe('copying a record', () => {
  it('copies nested points, binary values and a "__proto__" field without sharing or changing a prototype', () => {
    const record = JSON.parse('{"id":"s","points":[[0,0],[1,2]],"groupIds":["g"],"__proto__":{"polluted":true}}') as DrawElement;
    record.bytes = new Uint8Array([1, 2]);
    const copy = copyRecord(record);
    expect(copy).toEqual(record);
    (copy.points as number[][])[1][0] = 9;
    (copy.groupIds as string[]).push('h');
    (copy.bytes as Uint8Array)[0] = 7;
    expect(record.points).toEqual([[0, 0], [1, 2]]);
    expect(record.groupIds).toEqual(['g']);
    expect(record.bytes).toEqual(new Uint8Array([1, 2]));
    expect(Object.getPrototypeOf(copy)).toBe(Object.prototype);
    expect((copy as { polluted?: unknown }).polluted).toBeUndefined();
    expect(Object.keys(copy)).toContain('__proto__');
  });
});

describe('the newer-than rule', () => {
  it.each([
    ['no stored copy', { version: 1, versionNonce: 1 }, undefined, true],
    ['higher version', { version: 3, versionNonce: 1 }, { version: 2, versionNonce: 1 }, true],
    ['lower version', { version: 1, versionNonce: 9 }, { version: 2, versionNonce: 1 }, false],
    ['same version, other nonce', { version: 2, versionNonce: 5 }, { version: 2, versionNonce: 1 }, true],
    ['same version and nonce', { version: 2, versionNonce: 1 }, { version: 2, versionNonce: 1 }, false],
  ])('%s', (_name, candidate, stored, newer) => {
    expect(isNewerElement(rect('x', candidate), stored && rect('x', stored))).toBe(newer);
  });
});

describe('writing a scene', () => {
  it('stores only new or newer, non-degenerate elements and new files, in one transaction under the origin', () => {
    const doc = new Y.Doc();
    writeSceneToDoc(doc, { elements: [rect('a', { version: 2 }), rect('b')] }, origin);
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tx: Y.Transaction) => origins.push(tx.origin));
    const wrote = writeSceneToDoc(doc, {
      elements: [
        rect('a', { version: 1, versionNonce: 7 }), // older: kept out
        rect('b', { version: 2 }), // newer
        rect('c', { width: 0, height: 0 }), // zero-size: never stored
        { id: 'l', type: 'line', points: [[0, 0]], version: 1 }, // one point: never stored
      ],
      files: { f1: { id: 'f1', mimeType: 'image/png', url: 'https://m/1', size: 3, created: 1 } },
    }, origin);
    expect(wrote).toBe(true);
    expect(origins).toEqual([origin]);
    expect([...elementsMap(doc).keys()].sort()).toEqual(['a', 'b']);
    expect(elementsMap(doc).get('a')!.version).toBe(2);
    expect(elementsMap(doc).get('b')!.version).toBe(2);
    expect(filesMap(doc).has('f1')).toBe(true);
    // A file already stored is not replaced; nothing new means no transaction.
    expect(writeSceneToDoc(doc, { elements: [rect('b', { version: 2 })], files: [{ id: 'f1', url: 'other' }] }, origin))
      .toBe(false);
    expect(filesMap(doc).get('f1')!.url).toBe('https://m/1');
  });

  it('stores the deletion of a stored element even when its shape has collapsed', () => {
    const doc = new Y.Doc();
    writeSceneToDoc(doc, { elements: [rect('t')] }, origin);
    writeSceneToDoc(doc, { elements: [rect('t', { version: 2, width: 0, height: 0, isDeleted: true })] }, origin);
    expect(elementsMap(doc).get('t')!.isDeleted).toBe(true);
    // A collapsed element that was never stored stays out, deleted or not.
    writeSceneToDoc(doc, { elements: [rect('n', { width: 0, height: 0, isDeleted: true })] }, origin);
    expect(elementsMap(doc).has('n')).toBe(false);
  });

  it('stores a copy, so later changes the board makes in place do not leak into the document', () => {
    const doc = new Y.Doc();
    const element = rect('a', { points: undefined });
    writeSceneToDoc(doc, { elements: [element] }, origin);
    element.version = 5;
    element.width = 50;
    expect(elementsMap(doc).get('a')!.version).toBe(1);
    // And so the change is written as newer.
    expect(writeSceneToDoc(doc, { elements: [element] }, origin)).toBe(true);
    expect(elementsMap(doc).get('a')!.width).toBe(50);
  });

  it('round-trips through stored updates for the published page', () => {
    const doc = new Y.Doc();
    writeSceneToDoc(doc, { elements: [rect('a'), rect('b', { index: 'a1' })], files: [{ id: 'f', url: 'https://m/f' }] }, origin);
    const scene = stateToScene([Y.encodeStateAsUpdate(doc)]);
    expect(scene.elements.map((e) => e.id)).toEqual(['a', 'b']);
    expect(scene.files).toEqual([{ id: 'f', url: 'https://m/f' }]);
    expect(stateToScene([])).toEqual({ elements: [], files: [] });
  });
});

describe('images', () => {
  it('finds the distinct file ids of live image elements without a record', () => {
    const image = (id: string, fileId: string | null, isDeleted = false): DrawElement =>
      rect(id, { type: 'image', fileId, isDeleted });
    const files = new Set(['stored']);
    expect(unresolvedImageFileIds([
      image('1', 'missing'), image('2', 'missing'), image('3', 'stored'), image('4', 'deletedOnly', true),
      image('5', null), rect('6', { fileId: 'notAnImage' }), image('7', 'other'),
    ], files)).toEqual(['missing', 'other']);
  });

  it('tells fat from slim records and splits them for hydration', () => {
    const fat = { id: 'fat', mimeType: 'image/png', dataURL: 'data:image/png;base64,AA==', created: 1 };
    const both = { id: 'both', dataURL: 'data:,x', url: 'https://m/both' };
    const slim = { id: 'slim', mimeType: 'image/png', url: 'https://m/slim', size: 1, created: 1 };
    const done = { id: 'done', url: 'https://m/done' };
    const neither = { id: 'neither', mimeType: 'image/png' };
    expect([fat, both, slim, neither].map(isFatFileRecord)).toEqual([true, true, false, false]);
    expect([fat, both, slim, neither].map(isSlimFileRef)).toEqual([false, false, true, false]);
    const split = splitFilesForHydration([fat, both, slim, done, neither], new Set(['done']));
    expect(split.fat.map((f) => f.id)).toEqual(['fat', 'both']);
    expect(split.slim.map((f) => f.id)).toEqual(['slim']);
  });
});
