// Media elements: the rules (addresses, embeds, widths, zoom, download names)
// and the controls in a drawn note: caption, alignment, resizing, the preview,
// and a reader's copy without controls.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoquayKit, ReaderKit } from '../../kit';
import { setServiceBaseUrl } from '../../../sync/protocol';
import { Editor } from '../../surface';
import { downloadImage } from './ImagePreview';
import {
  captionText, downloadName, embedFrameUrl, parseZoom, resizedWidth, safeMediaUrl, stepZoom, widthStyle,
} from './mediaRules';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('media rules', () => {
  it.each([
    ['https://example.com/a.png', 'img', 'https://example.com/a.png'],
    ['data:image/png;base64,AAAA', 'img', 'data:image/png;base64,AAAA'],
    ['data:image/png;base64,AAAA', 'video', undefined],
    ['data:text/html,<script>x</script>', 'img', undefined],
    ['javascript:alert(1)', 'file', undefined],
  ])('%s as %s loads %s', (url, type, expected) => expect(safeMediaUrl(url, type, 'https://app.example/')).toBe(expected));

  it.each([
    ['https://example.com/page', 'https://example.com/page'],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://youtu.be/dQw4w9WgXcQ', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://vimeo.com/76979871', 'https://player.vimeo.com/video/76979871'],
    ['http://example.com/page', null],
    ['https://app.example/w/n/?n=1', null],
    ['https://user:secret@example.com/', null],
    ['javascript:alert(1)', null],
    ['not an address', null],
  ])('embed %s frames %s', (url, frame) => expect(embedFrameUrl(url, 'https://app.example')).toBe(frame));

  it.each([
    // start, dx, side, align, room -> width
    [400, 50, 'right', 'left', 1000, 450],
    [400, 50, 'right', 'center', 1000, 500],
    [400, 50, 'left', 'center', 1000, 300],
    [400, -50, 'left', 'right', 1000, 450],
    [400, 900, 'right', 'center', 700, 700],
    [400, -900, 'right', 'left', 700, 80],
  ] as const)('from %i px, %i px on the %s handle of a %s-aligned element in %i px: %i px', (startWidth, dx, side, align, maxWidth, width) =>
    expect(resizedWidth({ startWidth, dx, side, align, maxWidth })).toBe(width));

  it.each([
    [240, '240px'], ['50%', '50%'], ['320px', '320px'], [0, undefined], [{ px: 1 }, undefined], ['calc(1px)', undefined],
  ])('width %j is drawn as %s', (width, css) => expect(widthStyle(width)).toBe(css));

  it.each([
    ['150', 150], ['150 %', 150], ['10', 50], ['900%', 200], ['abc', null], ['', null],
  ])('typed zoom "%s" gives %s', (text, zoom) => expect(parseZoom(text)).toBe(zoom));

  it('zoom steps land on quarters and stay within 50 % to 200 %', () => {
    expect([stepZoom(100, 1), stepZoom(110, 1), stepZoom(110, -1), stepZoom(50, -1), stepZoom(200, 1)]).toEqual([125, 125, 100, 50, 200]);
  });

  it.each([
    ['https://cdn.example/v1/media/abc123.png', 'abc123.png'],
    ['https://cdn.example/photos/My%20Cat.jpg?size=2', 'My Cat.jpg'],
    ['https://cdn.example/', 'image'],
    ['data:image/png;base64,AAAA', 'image'],
    ['https://cdn.example/a%2F..%2Fb.png', 'a_.._b.png'],
  ])('%s downloads as %s', (url, name) => expect(downloadName(url)).toBe(name));

  it('reads a caption from its text leaves', () => {
    expect(captionText([{ text: 'A ' }, { text: 'cat' }])).toBe('A cat');
    expect(captionText('not leaves')).toBe('');
  });
});

let root: Root | null = null;
const saved = vi.hoisted(() => vi.fn(async (_file: { name: string; type: string; bytes: Uint8Array }) => true));
vi.mock('../../../noteExport/save', () => ({ saveExport: saved }));

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const image = (url: string, extra: Record<string, unknown> = {}): TElement => ({ type: 'img', url, children: [{ text: '' }], ...extra });

async function drawn(value: Value, { reader = false } = {}) {
  const editor = createPlateEditor({ plugins: reader ? ReaderKit : MemoquayKit, value });
  root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root!.render(<Plate editor={editor} readOnly={reader}><Editor /></Plate>));
  return editor;
}

const fire = (target: EventTarget, event: Event) => act(async () => { target.dispatchEvent(event); });
const click = (target: Element) => fire(target, new MouseEvent('click', { bubbles: true, cancelable: true }));
const button = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
async function typeInto(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const node = (editor: { children: Value }, i: number) => editor.children[i] as TElement & Record<string, unknown>;

describe('media controls in an editable note', { timeout: 30_000 }, () => {
  it('stores the caption, the alignment and a dragged width on the element', async () => {
    const editor = await drawn([image('https://example.com/a.png')]);
    const caption = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Caption"]')!;
    expect(caption.placeholder).toBe('Write a caption...');
    await typeInto(caption, 'A cat');
    expect(node(editor, 0).caption).toEqual([{ text: 'A cat' }]);
    await typeInto(caption, '');
    expect(node(editor, 0).caption).toBeUndefined();

    expect(button('Align center').getAttribute('aria-pressed')).toBe('true');
    await click(button('Align right'));
    expect(node(editor, 0).align).toBe('right');
    expect(document.querySelector('figure')!.className).toContain('ml-auto');
    await click(button('Align center'));
    expect(node(editor, 0).align).toBeUndefined();

    // A centred image grows on both sides: 50 px of pointer on the right handle adds 100 px.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 400 } as DOMRect);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
    const handle = document.querySelector('[data-resize-handle="right"]')!;
    await fire(handle, new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: 100 }));
    await fire(handle, new PointerEvent('pointermove', { bubbles: true, clientX: 150 }));
    expect(document.querySelector<HTMLElement>('figure')!.style.width).toBe('500px');
    expect(node(editor, 0).width).toBeUndefined();
    await fire(handle, new PointerEvent('pointerup', { bubbles: true, clientX: 150 }));
    expect(node(editor, 0).width).toBe(500);
  });

  it('opens the preview on a click: position, previous and next, zoom typed and clamped, Escape closes', async () => {
    await drawn([image('https://example.com/one.png'), { type: 'p', children: [{ text: 'between' }] }, image('https://example.com/two.png')]);
    await click(document.querySelectorAll('img[data-media-image]')[1]);
    const dialog = () => document.querySelector('[role="dialog"][aria-label="Image preview"]');
    expect(dialog()).not.toBeNull();
    const position = () => document.querySelector('[data-preview-position]')!.textContent;
    expect(position()).toBe('2 / 2');
    expect(document.querySelector('[data-preview-image]')!.getAttribute('src')).toBe('https://example.com/two.png');
    await click(button('Next image'));
    expect(position()).toBe('1 / 2');
    expect(document.querySelector('[data-preview-image]')!.getAttribute('src')).toBe('https://example.com/one.png');

    await click(button('Zoom in'));
    expect(button('Zoom level').textContent).toBe('125%');
    await click(button('Zoom level'));
    const typed = document.querySelector<HTMLInputElement>('input[aria-label="Zoom percentage"]')!;
    await typeInto(typed, '900');
    await fire(typed, new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(button('Zoom level').textContent).toBe('200%');
    expect(button('Zoom in').hasAttribute('disabled')).toBe(true);

    // Tab stays within the preview: from its last control to its first, and back.
    const tab = (shiftKey = false) => fire(window, new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }));
    button('Download').focus();
    await tab();
    expect(document.activeElement).toBe(button('Close'));
    await tab(true);
    expect(document.activeElement).toBe(button('Download'));
    (document.querySelector('[data-preview-image]') as HTMLElement).closest<HTMLElement>('[role="dialog"]')!.focus();
    await tab(true);
    expect(document.activeElement).toBe(button('Download'));

    await fire(window, new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(dialog()).toBeNull();
  });

  it('a reader sees the media and its caption, and no controls', async () => {
    await drawn([image('https://example.com/a.png', { caption: [{ text: 'Seen' }], width: 240, align: 'left' })], { reader: true });
    const figure = document.querySelector<HTMLElement>('figure')!;
    expect(figure.style.width).toBe('240px');
    expect(figure.className).toContain('mr-auto');
    expect(figure.querySelector('figcaption')!.textContent).toBe('Seen');
    expect(document.querySelector('textarea, [data-resize-handle], [data-media-toolbar]')).toBeNull();
  });
});

describe('uploaded video, audio and files in a drawn note', { timeout: 30_000 }, () => {
  it('video and audio play from the media cache; a file saves under its own name through the app\'s save path', async () => {
    setServiceBaseUrl('https://svc.example');
    saved.mockClear();
    let made = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:local/${++made}`);
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const fetched: string[] = [];
    vi.stubGlobal('fetch', vi.fn(async (url: string) => {
      fetched.push(url);
      return new Response(new Uint8Array([7, 8]), { headers: { 'content-type': 'application/pdf' } });
    }));
    try {
      const media = (type: string, key: string, extra: Record<string, unknown> = {}): TElement =>
        ({ type, url: `https://svc.example/v1/media/${key}`, isUpload: true, children: [{ text: '' }], ...extra });
      await drawn([media('video', 'v.mp4'), media('audio', 'a.mp3'), media('file', 'f.pdf', { name: 'Q3/report.pdf' })]);
      await vi.waitFor(() => {
        expect(document.querySelector('video[data-media-video]')?.getAttribute('src')).toMatch(/^blob:local\//);
        expect(document.querySelector('audio[data-media-audio]')?.getAttribute('src')).toMatch(/^blob:local\//);
      });
      const file = document.querySelector<HTMLAnchorElement>('[data-media-file] a')!;
      expect(file.textContent).toBe('Q3_report.pdf');
      await click(file);
      await vi.waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
      const got = saved.mock.calls[0][0];
      expect([got.name, got.type, [...got.bytes]]).toEqual(['Q3_report.pdf', 'application/pdf', [7, 8]]);
      expect(fetched.sort()).toEqual(['a.mp3', 'f.pdf', 'v.mp4'].map((k) => `https://svc.example/v1/media/${k}`));
    } finally {
      vi.unstubAllGlobals();
      setServiceBaseUrl(null);
    }
  });
});

describe('an uploaded image in a drawn note', { timeout: 30_000 }, () => {
  it('shows a local object address, and frees it when the address changes and when the view goes', async () => {
    setServiceBaseUrl('https://svc.example');
    let made = 0;
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:local/${++made}`);
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const fetched: string[] = [];
    vi.stubGlobal('fetch', vi.fn(async (url: string) => {
      fetched.push(url);
      return new Response(new Blob(['png'], { type: 'image/png' }));
    }));
    try {
      const editor = await drawn([image('https://svc.example/v1/media/a.png')]);
      const img = () => document.querySelector('img[data-media-image]');
      await vi.waitFor(() => expect(img()?.getAttribute('src')).toBe('blob:local/1'));
      await act(async () => editor.tf.setNodes({ url: 'https://svc.example/v1/media/b.png' } as Partial<TElement>, { at: [0] }));
      await vi.waitFor(() => expect(img()?.getAttribute('src')).toBe('blob:local/2'));
      expect(revoke).toHaveBeenCalledWith('blob:local/1');
      expect(fetched).toEqual(['https://svc.example/v1/media/a.png', 'https://svc.example/v1/media/b.png']);
      await act(async () => root?.unmount());
      root = null;
      expect(revoke).toHaveBeenCalledWith('blob:local/2');
    } finally {
      vi.unstubAllGlobals();
      setServiceBaseUrl(null);
    }
  });
});

it('a downloaded image goes through the app\'s save path under its address\'s name', async () => {
  saved.mockClear();
  vi.stubGlobal('fetch', async () => new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': 'image/png' } }));
  await downloadImage('https://example.com/photos/cat.png?size=2');
  expect(saved).toHaveBeenCalledTimes(1);
  const file = saved.mock.calls[0][0];
  expect([file.name, file.type, [...file.bytes]]).toEqual(['cat.png', 'image/png', [1, 2, 3]]);
  vi.unstubAllGlobals();
});
