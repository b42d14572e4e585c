// Serves a static export the way a static web host does: a folder gets its
// index.html, a path without the trailing slash reaches the same page, and an
// unknown path gets the export's 404.html with status 404. Stands in for the
// sync service's static serving where a test needs only the site.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { once } from 'node:events';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf', '.txt': 'text/plain; charset=utf-8',
};

const isFile = (file) => fs.existsSync(file) && fs.statSync(file).isFile();

/**
 * Serves `dir` on a free port of 127.0.0.1; returns { url, close() }. With
 * `unknown: 'landing'` an unknown path gets the landing page with status 200,
 * as the desktop shell answers it.
 */
export async function serveSite(dir, { unknown = 'not-found' } = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      pathname = '/404.html';
    }
    const file = path.resolve(root, '.' + pathname);
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    let found = null;
    if (isFile(file)) found = file;
    else if (isFile(path.join(file, 'index.html'))) found = path.join(file, 'index.html');
    if (!found && unknown === 'landing') found = path.join(root, 'index.html');
    if (!found) {
      const notFound = path.join(root, '404.html');
      if (!isFile(notFound)) {
        res.writeHead(404, { 'content-type': TYPES['.txt'] }).end('not found');
        return;
      }
      res.writeHead(404, { 'content-type': TYPES['.html'] });
      fs.createReadStream(notFound).pipe(res);
      return;
    }
    // The site icon is an SVG document stored without an extension.
    const type = TYPES[path.extname(found)] ?? (path.basename(found) === 'icon' ? TYPES['.svg'] : 'application/octet-stream');
    res.writeHead(200, { 'content-type': type });
    fs.createReadStream(found).pipe(res);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
