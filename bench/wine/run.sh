#!/usr/bin/env bash
# tavlinor.exe under wine: start-up time, the sizes of what users download, and the churn run.
#   bench/wine/run.sh [build-win]     (needs build-win/tavlinor.exe; packs it when needed)
# Start-up: from spawning scripts/wine/run-exe.sh until GET / answers 200. The first start of a
# run happens in a fresh network namespace, so it also starts that namespace's wineserver
# ("cold"); the next starts find the wineserver running ("warm"), as on a desktop.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(cd "${1:-build-win}" && pwd)"
[ -f "$build/Tavlinor-Setup-1.0.0.exe" ] || scripts/package-windows.sh "$build" >/dev/null
echo "sizes (bytes):"
ls -l "$build/tavlinor.exe" "$build"/Tavlinor-Setup-*.exe "$build"/Tavlinor-*-portable.zip | awk '{ print "  " $5, $9 }'

scripts/isolated.sh node - "$build/tavlinor.exe" <<'JS'
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const exe = process.argv[2];
const run = path.resolve('scripts/wine/run-exe.sh');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function once() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-bench-'));
  const t0 = process.hrtime.bigint();
  const child = spawn(run, [exe], { env: { ...process.env, TAVLINOR_WINE_HOME: home }, stdio: 'ignore', detached: true });
  let token = null;
  while (!token) {
    try {
      const m = /var TOKEN = "([0-9a-f]{48})"/.exec(await (await fetch('http://127.0.0.1:47952/')).text());
      if (m) token = m[1];
    } catch { await sleep(5); }
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  await fetch('http://127.0.0.1:47952/api/quit', { method: 'POST', headers: { 'X-Token': token }, body: '{}' });
  await new Promise((r) => child.on('exit', r));
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return ms;
}
(async () => {
  const cold = await once();
  const warm = [];
  for (let i = 0; i < 10; i++) warm.push(await once());
  warm.sort((a, b) => a - b);
  console.log(`start to serving: cold ${cold.toFixed(0)} ms; warm median ${warm[5].toFixed(0)} ms, max ${warm[9].toFixed(0)} ms (10 starts)`);
})();
JS

echo "churn: 8 clients x 5,000 requests on fresh connections"
TAVLINOR_TARGET=windows TAVLINOR_EXE="$build/tavlinor.exe" scripts/isolated.sh \
  node --test tests/e2e/churn.test.js 2>&1 | grep -E '^# [0-9]+ answers|^not ok|error:' || true
