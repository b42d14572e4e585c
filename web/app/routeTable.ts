// The folders of the static export: each gets its own index.html. Shared by
// the router and the export step, so a route cannot exist in one only.

export const ROUTE_FOLDERS = ['', 'notes', 'w', 'w/n', 'w/settings', 'settings', 'p', 'desktop-auth', 'download'] as const;

/** Folders that hold the not-found page (besides /404.html). */
export const NOT_FOUND_FOLDERS = ['404', '_not-found'] as const;
