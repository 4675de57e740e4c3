// Serves the packed front end (as written by asset_dump) on 127.0.0.1 with
// the program's serving rules: exact path, then ".html", then "/index.html"
// below it, then the start page; HTML answers carry the real policy.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = { html: 'text/html', js: 'text/javascript', mjs: 'text/javascript', css: 'text/css', svg: 'image/svg+xml',
  wasm: 'application/wasm', woff2: 'font/woff2', txt: 'text/plain; charset=utf-8', json: 'application/json' };

export function serve(dir) {
  const policy = fs.readFileSync(dir + '.policy', 'utf8');
  const file = (rel) => { const p = path.join(dir, rel); return p.startsWith(dir) && fs.existsSync(p) && fs.statSync(p).isFile() ? p : null; };
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '').replace(/^\//, '');
    if (!rel) rel = 'index.html';
    const tried = [rel, rel + '.html', rel + '/index.html', 'index.html'];
    const hit = tried.find(file);
    const headers = { 'content-type': TYPES[path.extname(hit).slice(1)] || 'application/octet-stream' };
    if (hit.endsWith('.html')) headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file(hit)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}
