// The named colours of a table cell's background: a row of greys, a row of
// ten hues, then six rows of those hues lighter and darker.

export type CellColor = { name: string; value: string };

const greys: CellColor[] = [
  { name: 'black', value: '#000000' },
  { name: 'dark grey 4', value: '#434343' },
  { name: 'dark grey 3', value: '#666666' },
  { name: 'dark grey 2', value: '#999999' },
  { name: 'dark grey 1', value: '#B7B7B7' },
  { name: 'grey', value: '#CCCCCC' },
  { name: 'light grey 1', value: '#D9D9D9' },
  { name: 'light grey 2', value: '#EFEFEF' },
  { name: 'light grey 3', value: '#F3F3F3' },
  { name: 'white', value: '#FFFFFF' },
];

const hues: CellColor[] = [
  { name: 'red berry', value: '#980100' },
  { name: 'red', value: '#FE0000' },
  { name: 'orange', value: '#FE9900' },
  { name: 'yellow', value: '#FEFF00' },
  { name: 'green', value: '#00FF00' },
  { name: 'cyan', value: '#00FFFF' },
  { name: 'cornflower blue', value: '#4B85E8' },
  { name: 'blue', value: '#1300FF' },
  { name: 'purple', value: '#9900FF' },
  { name: 'magenta', value: '#FF00FF' },
];

/** Toward white (t > 0) or black (t < 0) by |t|. */
function shade(hex: string, t: number): string {
  const rgb = [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
  const out = rgb.map((c) => Math.round(t > 0 ? c + (255 - c) * t : c * (1 + t)));
  return `#${out.map((c) => c.toString(16).padStart(2, '0')).join('').toUpperCase()}`;
}

const shades: Array<[string, number]> = [
  ['light', 0.8], ['light', 0.6], ['light', 0.4], ['dark', -0.25], ['dark', -0.5], ['dark', -0.75],
];
const shadeNumber = [3, 2, 1, 1, 2, 3];

export const CELL_COLOR_ROWS: readonly CellColor[][] = [
  greys,
  hues,
  ...shades.map(([word, t], row) => hues.map((h) => ({ name: `${word} ${h.name} ${shadeNumber[row]}`, value: shade(h.value, t) }))),
];

export const CELL_COLORS: readonly CellColor[] = CELL_COLOR_ROWS.flat();
