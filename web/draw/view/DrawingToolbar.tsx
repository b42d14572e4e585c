// The drawing tools in the note page's header: one button per tool, the
// active one highlighted; each names its key, which the canvas also takes.
import { ArrowRight, Circle, Diamond, Eraser, Hand, Image, Minus, MousePointer2, Pencil, Square, Type, type LucideIcon } from 'lucide-react';
import { Fragment } from 'react';
import { cn } from '../../ui/cn';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/tooltip';
import { toolButtons, toolTitle, type DrawTool } from '../tools';

const ICONS: Record<DrawTool, LucideIcon> = {
  selection: MousePointer2, hand: Hand, rectangle: Square, diamond: Diamond, ellipse: Circle, arrow: ArrowRight,
  line: Minus, freedraw: Pencil, text: Type, image: Image, eraser: Eraser,
};

export function DrawingToolbar({ active, imagesEnabled, onPick }: {
  active: string;
  imagesEnabled: boolean;
  onPick(tool: DrawTool): void;
}) {
  return (
    <div role="toolbar" aria-label="Drawing tools" data-drawing-tools="" className="flex items-center gap-0.5">
      {toolButtons(imagesEnabled).map((t) => {
        const Icon = ICONS[t.tool];
        const title = toolTitle(t);
        const on = active === t.tool;
        return (
          <Fragment key={t.tool}>
            {t.separated && <span aria-hidden="true" className="mx-1 h-4 w-px bg-border" />}
            <Tooltip>
              <TooltipTrigger asChild>
                <button type="button" aria-label={title} aria-keyshortcuts={t.key} aria-pressed={on} data-tool={t.tool}
                  onClick={() => onPick(t.tool)}
                  className={cn('inline-flex size-7 items-center justify-center rounded-md text-muted-foreground',
                    'hover:bg-accent hover:text-accent-foreground focus-visible:outline-2 focus-visible:outline-ring',
                    on && 'bg-mq-accent-quiet text-mq-accent')}>
                  <Icon className="size-4" aria-hidden="true" />
                </button>
              </TooltipTrigger>
              <TooltipContent>{title}</TooltipContent>
            </Tooltip>
          </Fragment>
        );
      })}
    </div>
  );
}
