import { describe, expect, it } from 'vitest';
import { collaboratorsFromStates } from './presence';
import { countScene } from './counts';
import { toolButtons, toolTitle } from './tools';

describe('collaborators on a drawing', () => {
  it('shows every other client with a name and a colour, with its pointer and selection when it has them', () => {
    const ann = { name: 'Ann', color: '#a00', photoURL: 'https://photos.example/ann' };
    const states = new Map<number, Record<string, unknown>>([
      [1, { data: { name: 'Me', color: '#000' }, draw: { pointer: { x: 1, y: 1, tool: 'pointer' }, button: 'up' } }],
      [2, { data: ann, draw: { pointer: { x: 10, y: 20, tool: 'laser' }, button: 'down', selectedElementIds: { a: true, b: false, c: 'yes' } } }],
      [3, { data: { name: 'Bob', color: '#0a0' } }],
      [4, { data: { name: 'No colour' } }],
      [5, { draw: { pointer: { x: 0, y: 0 } } }],
      [6, { data: { name: 'Odd', color: '#00a' }, draw: { pointer: { x: 'far', y: 0 } } }],
    ]);
    const shown = collaboratorsFromStates(states, 1);
    expect([...shown.keys()]).toEqual(['2', '3', '6']);
    expect(shown.get('2')).toEqual({
      username: 'Ann', avatarUrl: 'https://photos.example/ann', color: { background: '#a00', stroke: '#a00' },
      pointer: { x: 10, y: 20, tool: 'laser' }, button: 'down', selectedElementIds: { a: true }, id: '2', socketId: '2',
    });
    expect(shown.get('3')!.pointer).toBeUndefined();
    expect(shown.get('6')!.pointer).toBeUndefined();
  });
});

describe('the tool bar', () => {
  it('names each tool with its key and offers "Image" only where uploads are configured', () => {
    expect(toolButtons(true).map(toolTitle)).toEqual([
      'Select — 1', 'Hand — pan — H', 'Rectangle — 2', 'Diamond — 3', 'Ellipse — 4', 'Arrow — 5', 'Line — 6',
      'Draw — 7', 'Text — 8', 'Image — 9', 'Eraser — 0',
    ]);
    expect(toolButtons(false).some((t) => t.tool === 'image')).toBe(false);
    expect(toolButtons(true).filter((t) => t.separated).map((t) => t.tool)).toEqual(['rectangle', 'freedraw', 'eraser']);
  });
});

describe('what a board shows', () => {
  it('counts live shapes and the images whose picture is held', () => {
    const elements = [
      { id: 'r', type: 'rectangle' },
      { id: 'gone', type: 'rectangle', isDeleted: true },
      { id: 'i1', type: 'image', fileId: 'f1' },
      { id: 'i2', type: 'image', fileId: 'f2' },
      { id: 'i3', type: 'image', fileId: null },
    ];
    expect(countScene(elements, { f1: { dataURL: 'data:,x' }, f2: {} })).toEqual({ shapes: 4, images: 1 });
  });
});
