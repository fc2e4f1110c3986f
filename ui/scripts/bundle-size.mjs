// Prints the size of the shipped page, raw and gzipped, against the 200 KB JavaScript budget.
// Run after a build: node scripts/bundle-size.mjs [DIST_DIR]   (default: ui/dist of `npm run build`)
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const assets = join(resolve(process.argv[2] ?? join(import.meta.dirname, "..", "dist")), "assets");
const BUDGET_KB = 200;
const kb = (bytes) => (bytes / 1024).toFixed(1);

let files;
try {
  files = readdirSync(assets).filter((name) => /\.(js|css)$/.test(name)).sort();
} catch {
  console.error(`bundle-size: no ${assets}; build the page first`);
  process.exit(1);
}

let jsGzip = 0;
for (const name of files) {
  const raw = readFileSync(join(assets, name));
  const gzipped = gzipSync(raw, { level: 9 }).length;
  if (name.endsWith(".js")) jsGzip += gzipped;
  console.log(`${name.padEnd(36)} ${kb(raw.length).padStart(8)} KB raw ${kb(gzipped).padStart(8)} KB gzip`);
}
console.log(`javascript shipped: ${kb(jsGzip)} KB gzip (budget ${BUDGET_KB} KB, ${((jsGzip / 1024 / BUDGET_KB) * 100).toFixed(0)}% used)`);
