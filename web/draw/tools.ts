// The drawing tool bar: the tools in order, their labels and their keys.
export type DrawTool =
  | 'selection' | 'hand' | 'rectangle' | 'diamond' | 'ellipse' | 'arrow' | 'line' | 'freedraw' | 'text' | 'image' | 'eraser';

export interface ToolButton {
  tool: DrawTool;
  label: string;
  key: string;
  /** A thin separator stands before this button. */
  separated?: boolean;
}

export const DRAW_TOOLS: readonly ToolButton[] = [
  { tool: 'selection', label: 'Select', key: '1' },
  { tool: 'hand', label: 'Hand — pan', key: 'H' },
  { tool: 'rectangle', label: 'Rectangle', key: '2', separated: true },
  { tool: 'diamond', label: 'Diamond', key: '3' },
  { tool: 'ellipse', label: 'Ellipse', key: '4' },
  { tool: 'arrow', label: 'Arrow', key: '5' },
  { tool: 'line', label: 'Line', key: '6' },
  { tool: 'freedraw', label: 'Draw', key: '7', separated: true },
  { tool: 'text', label: 'Text', key: '8' },
  { tool: 'image', label: 'Image', key: '9' },
  { tool: 'eraser', label: 'Eraser', key: '0', separated: true },
];

/** The buttons shown: "Image" only where uploads are configured. */
export const toolButtons = (imagesEnabled: boolean) =>
  DRAW_TOOLS.filter((t) => imagesEnabled || t.tool !== 'image');

/** Tooltip and accessible name: label, a dash, the key. */
export const toolTitle = (t: ToolButton) => `${t.label} — ${t.key}`;
