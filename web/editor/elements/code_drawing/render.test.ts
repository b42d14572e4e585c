// Drawing engines' plumbing: the PlantUML address and encoding, failures logged
// under the engine's name, sizes, and the order in which previews land.
import { inflateSync } from 'fflate';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createPreviewScheduler, type PreviewState } from './preview';
import { encodePlantUml, plantUmlBase, renderDrawing, withNaturalSize } from './render';

const theme = { dark: false, font: '', colors: {} };

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async (source: string) => !source.includes('broken')),
  render: vi.fn(async (_id: string, source: string) => ({ svg: source.includes('blank') ? '' : '<svg xmlns="http://www.w3.org/2000/svg"/>' })),
}));
vi.mock('mermaid', () => ({ default: mermaid }));

afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('PlantUML', () => {
  const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';
  const decode = (text: string) => {
    const bytes: number[] = [];
    for (let i = 0; i < text.length; i += 4) {
      const [a, b, c, d] = [...text.slice(i, i + 4)].map((ch) => ALPHABET.indexOf(ch));
      bytes.push((a << 2) | (b >> 4), ((b & 0xf) << 4) | (c >> 2), ((c & 0x3) << 6) | d);
    }
    return new TextDecoder().decode(inflateSync(new Uint8Array(bytes)));
  };

  it.each(['Bob -> Alice : hello', '@startuml\nA -> B : "ünïcode" ✓\n@enduml', 'x'.repeat(5000)])('encodes %j so that it decodes back', (source) => {
    const encoded = encodePlantUml(source);
    expect(encoded).toMatch(/^[0-9A-Za-z_-]+$/);
    expect(decode(encoded)).toBe(source);
  });

  it.each([
    [undefined, ''],
    ['  ', ''],
    ['https://diagrams.example.test/', 'https://diagrams.example.test'],
    ['http://127.0.0.1:8080/base', 'http://127.0.0.1:8080/base'],
    ['javascript:alert(1)', ''],
    ['not an address', ''],
  ])('service setting %j gives base %j', (raw, base) => expect(plantUmlBase(raw)).toBe(base));

  it('asks the service for the encoded source and logs a failed answer under its name', async () => {
    vi.stubEnv('SITE_PUBLIC_PLANTUML_URL', 'https://diagrams.example.test');
    const fetch = vi.fn(async () => new Response('nope', { status: 500 }));
    vi.stubGlobal('fetch', fetch);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(renderDrawing('PlantUml', 'A -> B', theme)).rejects.toThrow('Failed to fetch PlantUml SVG');
    expect(fetch).toHaveBeenCalledWith(`https://diagrams.example.test/plantuml/svg/${encodePlantUml('A -> B')}`);
    expect(log).toHaveBeenCalledWith('PlantUml rendering error:', expect.objectContaining({ message: 'Failed to fetch PlantUml SVG' }));
  });

  it('draws the service\'s SVG as an image address', async () => {
    vi.stubEnv('SITE_PUBLIC_PLANTUML_URL', 'https://diagrams.example.test');
    vi.stubGlobal('fetch', async () => new Response('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"/>'));
    const url = await renderDrawing('PlantUml', 'A -> B', theme);
    expect(atob(url.replace('data:image/svg+xml;base64,', ''))).toContain('width="10"');
  });
});

it('empty source draws nothing and asks no engine', async () => {
  const fetch = vi.fn();
  vi.stubGlobal('fetch', fetch);
  expect(await renderDrawing('PlantUml', '  \n', theme)).toBe('');
  expect(fetch).not.toHaveBeenCalled();
});

describe('natural size', () => {
  const svg = (attrs: string) => `<svg xmlns="http://www.w3.org/2000/svg" ${attrs}><rect width="1" height="1"/></svg>`;
  it.each([
    ['a percentage width takes the view box', svg('width="100%" viewBox="0 0 120.5 40"'), ['width="121"', 'height="40"']],
    ['no size takes the view box', svg('viewBox="-8 -8 300 200"'), ['width="300"', 'height="200"']],
    ['pixel sizes stay', svg('width="50" height="60px" viewBox="0 0 300 200"'), ['width="50"', 'height="60px"']],
    ['no view box stays as it is', svg('width="100%"'), ['width="100%"']],
  ])('%s', (_name, input, expected) => {
    const out = withNaturalSize(input);
    for (const part of expected) expect(out).toContain(part);
  });
});

describe('preview requests', () => {
  function setup() {
    vi.useFakeTimers();
    const answers = new Map<string, (svg: string) => void>();
    const render = vi.fn((input: string) => new Promise<string>((resolve) => answers.set(input, resolve)));
    const states: PreviewState[] = [];
    const scheduler = createPreviewScheduler(render, (s) => states.push(s), 500);
    return { answers, render, states, scheduler };
  }

  it('waits 500 ms after the last change and draws only that', async () => {
    const { render, scheduler } = setup();
    scheduler.schedule('a');
    await vi.advanceTimersByTimeAsync(400);
    scheduler.schedule('ab');
    await vi.advanceTimersByTimeAsync(499);
    expect(render).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(render.mock.calls).toEqual([['ab']]);
  });

  it('an older answer arriving after a newer one never replaces it', async () => {
    const { answers, scheduler, states } = setup();
    scheduler.schedule('slow');
    await vi.advanceTimersByTimeAsync(500);
    scheduler.schedule('fast');
    await vi.advanceTimersByTimeAsync(500);
    answers.get('fast')!('fast.svg');
    await vi.advanceTimersByTimeAsync(0);
    answers.get('slow')!('slow.svg');
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)).toEqual({ image: 'fast.svg', loading: false });
    expect(states.some((s) => s.image === 'slow.svg')).toBe(false);
  });

  it('shows loading while drawing, and a failure clears the image', async () => {
    vi.useFakeTimers();
    const states: PreviewState[] = [];
    const render = vi.fn().mockResolvedValueOnce('one.svg').mockRejectedValueOnce(new Error('bad'));
    const scheduler = createPreviewScheduler(render, (s) => states.push(s), 500);
    scheduler.schedule('one');
    await vi.advanceTimersByTimeAsync(500);
    expect(states).toEqual([{ image: '', loading: true }, { image: 'one.svg', loading: false }]);
    scheduler.schedule('two');
    await vi.advanceTimersByTimeAsync(500);
    expect(states.at(-1)).toEqual({ image: '', loading: false });
  });

  it('after dispose nothing lands', async () => {
    const { answers, scheduler, states } = setup();
    scheduler.schedule('a');
    await vi.advanceTimersByTimeAsync(500);
    scheduler.dispose();
    answers.get('a')!('a.svg');
    await vi.advanceTimersByTimeAsync(0);
    expect(states.map((s) => s.image)).not.toContain('a.svg');
  });
});

describe('Mermaid', () => {
  it('source it cannot parse clears the preview quietly; an empty drawing is a logged failure', async () => {
    mermaid.render.mockClear();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await renderDrawing('Mermaid', 'graph TD; broken -->', theme)).toBe('');
    expect(mermaid.render).not.toHaveBeenCalled();
    expect(logged).not.toHaveBeenCalled();

    await expect(renderDrawing('Mermaid', 'graph TD; blank', theme)).rejects.toThrow('Mermaid rendering failed');
    expect(logged).toHaveBeenCalledWith('Mermaid rendering error:', expect.any(Error));
    expect(await renderDrawing('Mermaid', 'graph TD; A-->B', theme)).toMatch(/^data:image\/svg\+xml;base64,/);
  });

  it('is set up again only when the theme changes, dark when the theme is', async () => {
    mermaid.initialize.mockClear();
    const dark = { dark: true, font: 'Inter', colors: { foreground: '#eee' } };
    await renderDrawing('Mermaid', 'graph TD; A-->B', dark);
    await renderDrawing('Mermaid', 'graph TD; B-->C', dark);
    expect(mermaid.initialize).toHaveBeenCalledTimes(1);
    expect(mermaid.initialize.mock.calls[0][0]).toMatchObject({
      theme: 'base', darkMode: true, securityLevel: 'strict', themeVariables: { darkMode: true, textColor: '#eee', fontFamily: 'Inter' },
    });
    await renderDrawing('Mermaid', 'graph TD; A-->B', theme);
    expect(mermaid.initialize).toHaveBeenCalledTimes(2);
    expect(mermaid.initialize.mock.calls[1][0]).toMatchObject({ darkMode: false });
  });
});
