import { Outlet } from 'react-router';
import { AuthProvider } from '../frame/auth/AuthProvider';
import { FloatingWindowButtons } from '../frame/desktop/WindowButtons';
import { ThemeProvider } from '../frame/theme/ThemeProvider';
import { Toaster } from '../ui/toaster';
import { TooltipProvider } from '../ui/tooltip';

/** Every page: theme, sign-in state, instant tooltips, the route, the desktop window's buttons and the toasts. */
export function RootLayout() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <TooltipProvider delayDuration={0}>
          <Outlet />
          <FloatingWindowButtons />
          <Toaster />
        </TooltipProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}
