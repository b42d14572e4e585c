import { lazy, type ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import LandingPage from './LandingPage';
import { NotFoundView } from './NotFoundView';
import { QueryBoundary } from './QueryBoundary';
import { RootLayout } from './RootLayout';
import { WorkspaceLayout } from './WorkspaceLayout';
import { PublishedReading } from '../sharing/PublishedFrame';
import { loadNotePage } from './preload';

const NotesIndexPage = lazy(() => import('./notes/NotesIndexPage'));
const WorkspacePage = lazy(() => import('./w/WorkspacePage'));
const NotePage = lazy(loadNotePage);
const WorkspaceSettingsRoute = lazy(() => import('./w/settings/WorkspaceSettingsRoute'));
const PersonalSettingsView = lazy(() => import('./settings/PersonalSettingsView'));
const PublishedNotePage = lazy(() => import('./p/PublishedNotePage'));
const DesktopAuthRoute = lazy(() => import('./desktop-auth/DesktopAuthRoute'));
const DownloadPage = lazy(() => import('./download/DownloadPage'));

const loading = (page: ReactNode) => <QueryBoundary>{page}</QueryBoundary>;

export const routes: RouteObject[] = [
  {
    element: <RootLayout />,
    children: [
      { index: true, element: <LandingPage /> },
      { path: 'p', element: <QueryBoundary fallback={<PublishedReading />}><PublishedNotePage /></QueryBoundary> },
      { path: 'desktop-auth', element: loading(<DesktopAuthRoute />) },
      { path: 'download', element: loading(<DownloadPage />) },
      {
        element: <WorkspaceLayout />,
        children: [
          { path: 'notes', element: <NotesIndexPage /> },
          { path: 'w', element: <WorkspacePage /> },
          { path: 'w/n', element: <NotePage /> },
          { path: 'w/settings', element: <WorkspaceSettingsRoute /> },
          { path: 'settings', element: <PersonalSettingsView /> },
        ],
      },
      // Also "/404/", "/_not-found/" and "/404.html", the not-found page's own addresses.
      { path: '*', element: <NotFoundView /> },
    ],
  },
];
