// Presence on a drawing: who each collaborator is (the awareness field
// "data") and where their pointer is and what they selected ("draw").
export interface DrawPresence {
  pointer: { x: number; y: number; tool: 'pointer' | 'laser' };
  button: 'up' | 'down';
  selectedElementIds: Record<string, true>;
}

export interface DrawCollaborator {
  username: string;
  avatarUrl?: string;
  color: { background: string; stroke: string };
  pointer?: DrawPresence['pointer'];
  button?: 'up' | 'down';
  selectedElementIds?: Record<string, true>;
  id: string;
  socketId: string;
}

const isPointer = (p: unknown): p is DrawPresence['pointer'] =>
  !!p && typeof p === 'object' && Number.isFinite((p as { x?: unknown }).x) && Number.isFinite((p as { y?: unknown }).y);

/** Only the ids of a selection map whose value is true; anything else a peer sent is dropped. */
function selection(value: unknown): Record<string, true> | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const out: Record<string, true> = {};
  for (const [id, on] of Object.entries(value as Record<string, unknown>)) if (on === true) out[id] = true;
  return out;
}

/** Every other client whose "data" has a name and a colour, keyed by its client id. */
export function collaboratorsFromStates(states: ReadonlyMap<number, Record<string, unknown>>, ownClientId: number):
  Map<string, DrawCollaborator> {
  const out = new Map<string, DrawCollaborator>();
  for (const [clientId, state] of states) {
    if (clientId === ownClientId || !state) continue;
    const data = state.data as { name?: unknown; color?: unknown; photoURL?: unknown } | undefined;
    if (!data || typeof data.name !== 'string' || !data.name || typeof data.color !== 'string' || !data.color) continue;
    const socketId = String(clientId);
    const draw = state.draw as Partial<DrawPresence> | null | undefined;
    const collaborator: DrawCollaborator = {
      username: data.name,
      color: { background: data.color, stroke: data.color },
      id: socketId,
      socketId,
    };
    if (typeof data.photoURL === 'string' && data.photoURL) collaborator.avatarUrl = data.photoURL;
    if (draw && isPointer(draw.pointer)) {
      collaborator.pointer = { x: draw.pointer.x, y: draw.pointer.y, tool: draw.pointer.tool === 'laser' ? 'laser' : 'pointer' };
      collaborator.button = draw.button === 'down' ? 'down' : 'up';
      collaborator.selectedElementIds = selection(draw.selectedElementIds);
    }
    out.set(socketId, collaborator);
  }
  return out;
}
