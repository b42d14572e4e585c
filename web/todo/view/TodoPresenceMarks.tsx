// Who else is on a row: up to three dots in their colours (pulsing while they
// edit its title) and "+N" for the rest.
import { memo } from 'react';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/tooltip';

export interface RowPeer {
  name: string;
  color: string;
  email: string;
  editing: boolean;
}

const SHOWN = 3;

export const presenceLabel = (peers: readonly RowPeer[]) => `Also here: ${peers.map((p) => p.name || p.email).join(', ')}`;

export const TodoPresenceMarks = memo(function TodoPresenceMarks({ peers }: { peers: readonly RowPeer[] }) {
  if (peers.length === 0) return null;
  const label = presenceLabel(peers);
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span role="img" aria-label={label} data-presence-marks={peers.length}
          className="inline-flex shrink-0 items-center gap-[3px] px-1">
          {peers.slice(0, SHOWN).map((peer) => (
            <span key={peer.email || peer.name} data-peer={peer.name} data-editing={peer.editing || undefined}
              className={peer.editing ? 'size-2 animate-[mq-pulse_1.2s_ease-in-out_infinite] rounded-full' : 'size-2 rounded-full'}
              style={{ background: peer.color }} />
          ))}
          {peers.length > SHOWN && (
            <span className="font-mono text-[10px] leading-none text-muted-foreground">+{peers.length - SHOWN}</span>
          )}
        </span>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
});
