// Upload slots: the size label, the checks on a pick of files, and the
// finished media taking the slot's place without an undo step of its own.
import { KEYS, type TElement, type Value } from 'platejs';
import { createPlateEditor } from 'platejs/react';
import { describe, expect, it } from 'vitest';
import { MemoquayKit } from '../kit';
import { typeText } from '../testing';
import { uploadMediaBlob, uploadMediaFile } from '../../sync/uploads';
import {
  addSlotsAfter, fileSizeLabel, findSlot, insertUploadSlot, pickProblem, replaceSlot, SLOT_KINDS, takePickerRequest, uploaderFor,
} from './uploadSlot';

describe('the size shown while a file uploads', () => {
  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [8388608, '8 MB'], [5 * 1024 ** 3, '5 GB'], [3 * 1024 ** 4, '3 TB'],
    [2 * 1024 ** 5, '2048 TB'],
  ])('%i bytes read "%s"', (bytes, label) => expect(fileSizeLabel(bytes)).toBe(label));
});

describe('a pick of files for an image slot', () => {
  const file = (name: string, size = 100, type = 'image/png') => ({ name, size, type });
  it.each([
    ['one image', [file('a.png')], null],
    ['three images, one of exactly 8 MB', [file('a.png'), file('b.jpg', 8388608, 'image/jpeg'), file('c.gif')], null],
    ['four images', [file('a.png'), file('b.png'), file('c.png'), file('d.png')], 'The maximum number of files is 3 for image'],
    ['a PDF among them', [file('a.png'), file('doc.pdf', 100, 'application/pdf')], 'The type of files doc.pdf is invalid'],
    ['two too large', [file('big.png', 8388609), file('ok.png'), file('huge.png', 9e6)], 'The size of files big.png, huge.png is too large than 8MB'],
    ['an empty file', [file('empty.png', 0)], 'The size of files empty.png is invalid'],
  ])('%s', (_, files, problem) => expect(pickProblem(files, SLOT_KINDS.img)).toBe(problem));

  it('a file slot takes any type, one file at a time', () => {
    expect(pickProblem([file('doc.pdf', 10, 'application/pdf')], SLOT_KINDS.file)).toBeNull();
    expect(pickProblem([file('a'), file('b')], SLOT_KINDS.file)).toBe('The maximum number of files is 1 for file');
  });
});

describe('the upload a slot uses', () => {
  it.each([
    ['img', uploadMediaBlob], ['video', uploadMediaFile], ['audio', uploadMediaFile], ['file', uploadMediaFile],
    [undefined, uploadMediaBlob],
  ])('a %s slot', (mediaType, upload) => expect(uploaderFor(mediaType)).toBe(upload));

  it('a video slot takes videos only; a file slot any type', () => {
    const clip = { name: 'clip.webm', size: 10, type: 'video/webm' };
    const doc = { name: 'doc.pdf', size: 10, type: 'application/pdf' };
    expect(pickProblem([clip], SLOT_KINDS.video)).toBeNull();
    expect(pickProblem([doc], SLOT_KINDS.video)).toBe('The type of files doc.pdf is invalid');
    expect(pickProblem([{ name: 'song.mp3', size: 10, type: 'audio/mpeg' }], SLOT_KINDS.audio)).toBeNull();
    expect(pickProblem([{ name: 'raw', size: 10, type: '' }], SLOT_KINDS.file)).toBeNull();
  });
});

describe('a slot in the document', () => {
  // As in a note: blocks get ids, which the slots are found by.
  const headlessEditor = (value: Value = [{ type: 'p', children: [{ text: '' }] }]): ReturnType<typeof createPlateEditor> => {
    const editor = createPlateEditor({ plugins: MemoquayKit, nodeId: true, value });
    editor.tf.select(editor.api.end([])!);
    return editor;
  };
  const slotId = (editor: ReturnType<typeof headlessEditor>) =>
    String((editor.api.node({ at: [], match: { type: KEYS.placeholder } })![0] as TElement).id);

  // Each step its own task, as a person's would be: the history batches by task.
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('is inserted from a menu asking for the file picker once, and an upload replaces it in one undo step', async () => {
    const editor = headlessEditor([{ type: 'p', children: [{ text: 'Before' }] }]);
    editor.tf.insertBreak();
    await tick();
    insertUploadSlot(editor, 'img');
    await tick();
    const id = slotId(editor);
    // The trailing paragraph follows the slot.
    expect(editor.children.map((n) => n.type)).toEqual(['p', 'placeholder', 'p']);
    expect(takePickerRequest(id)).toBe(true);
    expect(takePickerRequest(id)).toBe(false);

    // The person goes on typing while the file uploads.
    editor.tf.select(editor.api.end([2])!);
    typeText(editor, 'After');
    await tick();
    expect(replaceSlot(editor, id, { type: KEYS.img, url: 'https://media.example/i/1.png', isUpload: true })).toBe(true);
    expect(editor.children[1]).toMatchObject({ type: KEYS.img, url: 'https://media.example/i/1.png', placeholderId: id, isUpload: true });
    expect(findSlot(editor, id)).toBeUndefined();
    await tick();

    // Undo takes back the typing, then the image in one step: no slot comes back.
    const typed = () => (editor.children as TElement[]).some((n) => n.type === 'p' && n.children[0].text === 'After');
    for (let i = 0; i < 10 && typed(); i++) editor.tf.undo();
    expect(typed()).toBe(false);
    expect(editor.children[1]).toMatchObject({ type: KEYS.img });
    editor.tf.undo();
    expect(editor.children.some((n) => n.type === KEYS.placeholder || n.type === KEYS.img)).toBe(false);
    // Redo brings the finished image, never the slot.
    editor.tf.redo();
    expect(editor.children.filter((n) => n.type === KEYS.img || n.type === KEYS.placeholder)).toEqual([
      expect.objectContaining({ type: KEYS.img, url: 'https://media.example/i/1.png' }),
    ]);
  });

  it('a slot deleted while uploading is not brought back', () => {
    const editor = headlessEditor();
    insertUploadSlot(editor, 'img');
    const id = slotId(editor);
    editor.tf.removeNodes({ at: [0] });
    expect(replaceSlot(editor, id, { type: KEYS.img, url: 'https://media.example/x.png' })).toBe(false);
    expect(editor.children.some((n) => n.type === KEYS.img)).toBe(false);
  });

  it('further files of a pick get slots of their own after it', () => {
    const editor = headlessEditor();
    insertUploadSlot(editor, 'img');
    const id = slotId(editor);
    const more = addSlotsAfter(editor, id, 'img', 2);
    expect(more).toHaveLength(2);
    const slots = (editor.children as TElement[]).filter((n) => n.type === KEYS.placeholder);
    expect(slots.map((n) => n.id)).toEqual([id, ...more]);
    expect(slots.every((n) => n.mediaType === 'img')).toBe(true);
  });
});
