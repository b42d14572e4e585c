// The export dialog: where images go (for notes that can hold them), then
// the file is made and saved. The dialog stays open and busy meanwhile.
import { useEffect, useState } from 'react';
import { useDocScope } from '../sync/hooks';
import type { Folder, NoteMeta } from '../sync/records';
import { ConfirmDialog } from '../ui/confirm-dialog';
import { toast } from '../ui/toaster';
import { reportFailure } from '../workspace/failures';
import { UNTITLED } from '../workspace/noteOrder';
import type { ExportReport } from './exportNotes';
import type { ImageMode } from './images';

export const IMAGE_CHOICES: ReadonlyArray<{ mode: ImageMode; label: string }> = [
  { mode: 'links', label: 'Link images to their web addresses' },
  { mode: 'bundle', label: 'Bundle images in a zip with an images folder' },
];

interface ExportDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: string;
  /** Whether the content may hold images, so the choice matters. */
  imageChoice: boolean;
  what: string;
  run(images: ImageMode): Promise<ExportReport>;
}

export function ExportDialog({ open, onOpenChange, title, description, imageChoice, what, run }: ExportDialogProps) {
  const [images, setImages] = useState<ImageMode>('links');
  useEffect(() => {
    if (open) setImages('links');
  }, [open]);
  const confirm = async () => {
    try {
      const report = await run(images);
      const { saveExport } = await import('./save');
      if (!(await saveExport(report.file))) return;
      if (report.missingImages > 0) {
        toast.warning(`${report.missingImages === 1 ? 'One image' : `${report.missingImages} images`} couldn't be fetched and stayed links.`);
      }
    } catch (error) {
      reportFailure(what, error);
      throw error;
    }
  };
  return (
    <ConfirmDialog open={open} onOpenChange={onOpenChange} title={title} description={description} confirmLabel="Export" onConfirm={confirm}>
      {imageChoice && (
        <fieldset className="grid gap-2 text-sm">
          <legend className="mb-1 font-medium">Images</legend>
          {IMAGE_CHOICES.map((choice) => (
            <label key={choice.mode} className="flex items-center gap-2">
              <input type="radio" name="export-images" value={choice.mode} checked={images === choice.mode}
                onChange={() => setImages(choice.mode)} className="accent-(--mq-accent)" />
              {choice.label}
            </label>
          ))}
        </fieldset>
      )}
    </ConfirmDialog>
  );
}

const loadDoc = async (uid: string, note: NoteMeta) => (await import('./loadNote')).loadNoteDoc(uid, note);

export function ExportNoteDialog({ note, open, onOpenChange }: { note: NoteMeta | undefined; open: boolean; onOpenChange(open: boolean): void }) {
  const uid = useDocScope();
  const kind = note?.type ?? 'text';
  const description = kind === 'draw' ? 'A zip with the drawing as a PNG image and its scene file.'
    : kind === 'todo' ? 'A markdown file with the list as a task list.'
      : 'A markdown file of the note.';
  return (
    <ExportDialog open={open && !!note} onOpenChange={onOpenChange} what="export the note"
      title={`Export "${note?.title || UNTITLED}" to markdown`} description={description} imageChoice={kind === 'text'}
      run={async (images) => {
        if (!note) throw new Error('The note is gone.');
        const [{ exportNote }, doc] = await Promise.all([import('./exportNotes'), loadDoc(uid, note)]);
        try {
          return await exportNote(note, doc, { images });
        } finally {
          doc.destroy();
        }
      }} />
  );
}

export function ExportWorkspaceDialog({ name, notes, folders, open, onOpenChange }: {
  name: string; notes: readonly NoteMeta[]; folders: readonly Folder[]; open: boolean; onOpenChange(open: boolean): void;
}) {
  const uid = useDocScope();
  return (
    <ExportDialog open={open} onOpenChange={onOpenChange} what="export the workspace" imageChoice
      title={`Export ${name} to markdown`}
      description="A zip with a folder for each folder of the workspace: text notes and to-do lists as markdown files, drawings as PNG images with their scene files."
      run={async (images) => {
        const byId = new Map(notes.map((n) => [n.id, n]));
        const { exportWorkspace } = await import('./exportNotes');
        return exportWorkspace(name, notes, folders, (id) => loadDoc(uid, byId.get(id)!), { images });
      }} />
  );
}
