import { Skeleton } from '../../../ui/skeleton';

// Frame only: the page's content arrives with the workspace interface.
export default function NotePage() {
  return (
    <div className="flex flex-col gap-3 p-8" data-page="note">
      <Skeleton className="h-6 w-1/3" />
      <Skeleton className="h-4 w-2/3" />
    </div>
  );
}
