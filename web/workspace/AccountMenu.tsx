// The account menu in the sidebar's footer.
import { ChevronsUpDown, LogOut, Monitor, Moon, Settings, Sun } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useAuth } from '../frame/auth/AuthProvider';
import { PERSONAL_SETTINGS_PATH } from '../frame/paths';
import { useVibe } from '../frame/theme/ThemeProvider';
import { cleanSignOut } from '../sync/signOut';
import {
  DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem,
  DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger,
} from '../ui/dropdown-menu';
import { Skeleton } from '../ui/skeleton';
import { AccountAvatar } from './avatars';

const MODE_ICON = { system: Monitor, light: Sun, dark: Moon } as const;

export function AccountMenu({ onLeave }: { onLeave(): void }) {
  const { account } = useAuth();
  const { mode, setMode } = useVibe();
  const navigate = useNavigate();
  if (!account) {
    return (
      <div className="flex flex-1 items-center gap-2 px-1.5" aria-busy="true">
        <Skeleton className="size-6 rounded-full" />
        <Skeleton className="h-3 flex-1" />
      </div>
    );
  }
  const ModeIcon = MODE_ICON[mode] ?? Monitor;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={`Account: ${account.name}`}
          className="flex h-9 min-w-0 flex-1 items-center gap-2 rounded-md px-1.5 text-left text-sm outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50 data-[state=open]:bg-sidebar-accent">
          <AccountAvatar account={account} size={24} />
          <span className="min-w-0 flex-1 truncate">{account.name}</span>
          <ChevronsUpDown className="size-4 shrink-0 text-mq-icon" aria-hidden="true" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="w-60">
        <DropdownMenuLabel className="flex items-center gap-2 font-normal">
          <AccountAvatar account={account} size={28} />
          <span className="flex min-w-0 flex-col">
            <span className="truncate text-sm text-foreground">{account.name}</span>
            <span className="truncate text-xs">{account.email}</span>
          </span>
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => { onLeave(); navigate(PERSONAL_SETTINGS_PATH); }}>
          <Settings aria-hidden="true" />
          Settings
        </DropdownMenuItem>
        <DropdownMenuSub>
          <DropdownMenuSubTrigger>
            <ModeIcon aria-hidden="true" className="size-4 text-mq-icon" />
            Theme
          </DropdownMenuSubTrigger>
          <DropdownMenuSubContent>
            <DropdownMenuRadioGroup value={mode} onValueChange={(v) => setMode(v as typeof mode)}>
              <DropdownMenuRadioItem value="system">System</DropdownMenuRadioItem>
              <DropdownMenuRadioItem value="light">Light</DropdownMenuRadioItem>
              <DropdownMenuRadioItem value="dark">Dark</DropdownMenuRadioItem>
            </DropdownMenuRadioGroup>
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" onSelect={() => { onLeave(); void cleanSignOut(account.uid); }}>
          <LogOut aria-hidden="true" />
          Sign out
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
