import { useSearchParams } from 'react-router';
import { PublishedNoteView } from '../../sharing/PublishedNoteView';

export default function PublishedNotePage() {
  const [params] = useSearchParams();
  // Only `n` is loaded; `u` stays in the address for the record.
  const u = params.get('u') ?? '';
  const n = params.get('n') ?? '';
  return <PublishedNoteView key={`${u}\u0000${n}`} noteId={n} />;
}
