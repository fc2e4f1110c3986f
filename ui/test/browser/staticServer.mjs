// Serves the built page and the fixture clips on 127.0.0.1, with byte ranges for the video players.
import { createServer } from "node:http";
import { createReadStream, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".mp4": "video/mp4",
};

function fileFor(url, distDir, mediaDir) {
  const path = decodeURIComponent(new URL(url, "http://localhost").pathname);
  if (path.startsWith("/media/")) return join(mediaDir, normalize(path.slice("/media/".length)).replace(/^(\.\.[/\\])+/, ""));
  const inside = normalize(path === "/" ? "/index.html" : path).replace(/^(\.\.[/\\])+/, "");
  if (inside === "/demo_sample.mp4") return join(mediaDir, "demo_sample.mp4");
  return join(distDir, inside);
}

export function startServer(distDir, mediaDir) {
  const server = createServer((req, res) => {
    const file = fileFor(req.url ?? "/", distDir, mediaDir);
    let size;
    try {
      size = statSync(file).size;
    } catch {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    const range = /bytes=(\d*)-(\d*)/.exec(req.headers.range ?? "");
    if (range) {
      const start = range[1] ? Number(range[1]) : 0;
      const end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      res.writeHead(206, { "Content-Type": type, "Content-Length": end - start + 1, "Content-Range": `bytes ${start}-${end}/${size}`, "Accept-Ranges": "bytes" });
      createReadStream(file, { start, end }).pipe(res);
      return;
    }
    res.writeHead(200, { "Content-Type": type, "Content-Length": size, "Accept-Ranges": "bytes" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}
