// A row's frame: 32 px high, indented one level more than its depth, with the
// tree's connectors drawn in the indentation.
import { forwardRef, type HTMLAttributes, type ReactNode } from 'react';
import { cn } from '../../ui/cn';

/** Indentation per level, in pixels. */
export const TODO_LEVEL_W = 16;
export const TODO_ROW_H = 32;
const LINE_X = 14;
const STUB_W = 10;

export interface TodoRowFrameProps extends HTMLAttributes<HTMLDivElement> {
  depth: number;
  /** Per level 0 … depth: whether a connector continues below this row there. */
  branches: readonly boolean[];
  children: ReactNode;
}

export const TodoRowFrame = forwardRef<HTMLDivElement, TodoRowFrameProps>(function TodoRowFrame(
  { depth, branches, children, className, style, ...rest }, ref,
) {
  const lines: ReactNode[] = [];
  for (let level = 0; level <= depth; level++) {
    const through = branches[level] === true;
    if (!through && level !== depth) continue;
    lines.push(
      <span key={level} aria-hidden="true" data-connector={through ? 'through' : 'end'}
        className="pointer-events-none absolute top-0 w-[1.5px] bg-border"
        style={{ left: TODO_LEVEL_W * level + LINE_X, height: through ? '100%' : '50%' }} />,
    );
  }
  return (
    <div ref={ref} className={cn('relative flex h-8 items-center', className)}
      style={{ paddingLeft: (depth + 1) * TODO_LEVEL_W, ...style }} {...rest}>
      {lines}
      <span aria-hidden="true" className="pointer-events-none absolute top-1/2 h-[1.5px] bg-border"
        style={{ left: TODO_LEVEL_W * depth + LINE_X, width: STUB_W }} />
      {children}
    </div>
  );
});
