import { Outlet } from 'react-router';
import { AuthProvider } from '../frame/auth/AuthProvider';
import { ThemeProvider } from '../frame/theme/ThemeProvider';
import { Toaster } from '../ui/toaster';
import { TooltipProvider } from '../ui/tooltip';

/** Every page: theme, sign-in state, instant tooltips, the route and the toasts. */
export function RootLayout() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <TooltipProvider delayDuration={0}>
          <Outlet />
          <Toaster />
        </TooltipProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}
