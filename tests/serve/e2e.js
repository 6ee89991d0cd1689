// End-to-end test of the live panel: `panelhost serve` on the default panel,
// its page opened in Debian's headless Chromium, driven as a person would.
//
//   node e2e.js --panelhost PATH --panel FILE --driver DIR
//
// DIR holds the browser driver's node_modules (tools/e2e).  Every wait is
// bounded, the whole run has a time limit, and the server and the browser
// are always stopped.  Prints one line per check and "N passed, N failed".
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RUN_LIMIT_MS = 200000;   // the whole run
const WAIT_MS = 20000;         // any one thing the page should show

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) {
    console.error(`e2e: missing ${name}`);
    process.exit(2);
  }
  return process.argv[i + 1];
}

const panelhost = option('--panelhost');
const panelFile = option('--panel');
const driverDir = option('--driver');

let chromium;
try {
  ({ chromium } = require(path.join(driverDir, 'node_modules', 'playwright-core')));
} catch (e) {
  console.error(`e2e: the browser driver is not installed in ${driverDir} (run tools/setup.sh): ${e.message}`);
  process.exit(1);
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch (e) { /* not here */ }
    }
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, fn, limit = WAIT_MS) {
  const end = Date.now() + limit;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e.message;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// ------------------------------------------------------------ the server

function startServer(workDir) {
  const child = spawn(panelhost, ['serve', panelFile, '--port', '0'], {
    cwd: workDir, stdio: ['ignore', 'pipe', 'pipe'], env: process.env,
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = waitFor('the server to start', async () => {
    if (child.exitCode !== null) throw new Error(`panelhost serve exited ${child.exitCode}: ${err}`);
    const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
    return m ? m[0] : null;
  }, 30000);
  return { child, url, exited, log: () => err };
}

async function stopServer(server) {
  if (server.child.exitCode !== null || server.child.signalCode !== null) return server.exited;
  server.child.kill('SIGTERM');
  const done = await Promise.race([server.exited, sleep(15000).then(() => null)]);
  if (done) return done;
  server.child.kill('SIGKILL');
  await server.exited;
  return { code: null, signal: 'SIGKILL', forced: true };
}

// -------------------------------------------------------------- the page

async function canvasPixels(page, box) {
  return page.evaluate(([x, y, w, h]) => {
    const c = document.getElementById('panel');
    return Array.from(c.getContext('2d').getImageData(x, y, w, h).data);
  }, box);
}

function countYellow(px) {
  let n = 0;
  for (let i = 0; i < px.length; i += 4) if (px[i] > 170 && px[i + 1] > 140 && px[i + 2] < 110) n++;
  return n;
}

function countDifferent(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
    if (d > 60) n++;
  }
  return n;
}

async function frameNumber(page) {
  return Number(await page.locator('#panel').getAttribute('data-frame')) || 0;
}

// A frame drawn after now: what the page shows has caught up.
async function freshFrame(page) {
  const state = await page.evaluate(() => fetch('/api/state').then((r) => r.json()));
  await waitFor('a newer frame', async () => (await frameNumber(page)) > state.cycle);
}

async function eventCount(page, id) {
  return page.locator(`#events li[data-id="${id}"]`).count();
}

async function shownValue(page, token) {
  return Number(await page.locator(`#vars tr[data-token="${token}"] .value`).textContent());
}

// ----------------------------------------------------------------- checks

async function run(page, url, results) {
  const check = async (name, body) => {
    try {
      await body();
      results.passed++;
      console.log(`ok - ${name}`);
    } catch (e) {
      results.failed++;
      console.log(`not ok - ${name}: ${e.message}`);
    }
  };

  await page.goto(url, { timeout: 30000 });
  await waitFor('the page to load the panel', async () => (await page.locator('body').getAttribute('data-ready')) === '1');
  await waitFor('the first frame', async () => (await frameNumber(page)) > 0);

  const info = await page.evaluate(() => fetch('/api/panel').then((r) => r.json()));
  const gauge = (id) => {
    const g = info.gauges.find((x) => x.id === id);
    if (!g) throw new Error(`${id} is not on the panel`);
    return g;
  };
  const canvasBox = await page.locator('#panel').boundingBox();
  const sx = canvasBox.width / info.size[0];
  const sy = canvasBox.height / info.size[1];
  const onPage = (b) => [canvasBox.x + (b[0] + b[2] / 2) * sx, canvasBox.y + (b[1] + b[3] / 2) * sy];
  const areaOf = (id, event, box) => {
    const a = gauge(id).areas.find((x) => JSON.stringify(x.box) === JSON.stringify(box));
    if (!a) throw new Error(`no area ${box} on ${id} (${event})`);
    return a;
  };

  await check('the page shows the panel at its size', async () => {
    const size = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
    if (size[0] !== info.size[0] || size[1] !== info.size[1]) throw new Error(`canvas ${size}, panel ${info.size}`);
    const px = await canvasPixels(page, [0, 0, info.size[0], info.size[1]]);
    const background = px.slice(0, 4);
    if (countDifferent(px, Array.from({ length: px.length }, (_, i) => background[i % 4])) < 10000)
      throw new Error('the canvas holds no gauges');
  });

  const hdg = areaOf('corvan_autopilot', 'HDG', [7, 45, 29, 15]);
  await check('clicking HDG logs its key event and lights its label', async () => {
    const [x, y] = onPage(hdg.panel_box);
    await page.mouse.move(x, y);
    await waitFor('the push cursor over HDG', async () =>
      (await page.locator('#panel').evaluate((c) => c.style.cursor)) === 'pointer');
    await freshFrame(page);
    const unlit = countYellow(await canvasPixels(page, hdg.panel_box));
    if (unlit > 5) throw new Error(`HDG label already yellow (${unlit} pixels)`);
    await page.mouse.click(x, y);
    const li = await waitFor('event 65798 in the log', async () => {
      const item = page.locator('#events li[data-id="65798"]');
      return (await item.count()) > 0 ? item.first() : null;
    });
    const text = await li.textContent();
    if (!/corvan_autopilot/.test(text) || !/HDG/.test(text)) throw new Error(`log line "${text}"`);
    await waitFor('the HDG label lit in the picture', async () =>
      countYellow(await canvasPixels(page, hdg.panel_box)) > 40);
  });

  const temp = gauge('corvan_temp1');
  const tempBox = [...temp.position, ...temp.panel_size];
  await check('setting engine 1 temperature moves its needle', async () => {
    await freshFrame(page);
    const before = await canvasPixels(page, tempBox);
    const field = page.locator('#vars tr[data-token="144"] input[type=text]');
    await field.fill('3500');
    await field.press('Enter');
    await waitFor('the value 3500 shown', async () => (await shownValue(page, 144)) === 3500);
    await waitFor('the needle to move', async () => countDifferent(before, await canvasPixels(page, tempBox)) > 150);
    await field.fill('0');
    await field.press('Enter');
    await waitFor('the needle back at rest', async () => countDifferent(before, await canvasPixels(page, tempBox)) < 20);
  });

  await check('a value the variable cannot take is refused with a message', async () => {
    const field = page.locator('#vars tr[data-token="144"] input[type=text]');
    await field.fill('hot');
    await field.press('Enter');
    await waitFor('the refusal in the status line', async () => {
      const s = page.locator('#status');
      return /must be a number/.test(await s.textContent()) && /bad/.test(await s.getAttribute('class'));
    });
    if ((await shownValue(page, 144)) !== 0) throw new Error('the variable changed');
  });

  const up = areaOf('corvan_vs', 'VS up', [119, 43, 18, 22]);
  await check('holding the repeating VS spot repeats its event until release', async () => {
    const [x, y] = onPage(up.panel_box);
    await page.mouse.move(x, y);
    await waitFor('the increase cursor', async () =>
      (await page.locator('#panel').evaluate((c) => c.style.cursor)) === 'n-resize');
    const before = await eventCount(page, 65894);
    const start = await shownValue(page, 120);
    await page.mouse.down();
    await sleep(1500);
    await page.mouse.up();
    await sleep(700);
    const held = await waitFor('the repeated events', async () => {
      const n = (await eventCount(page, 65894)) - before;
      return n >= 5 ? n : null;
    });
    await sleep(700);
    const after = (await eventCount(page, 65894)) - before;
    if (after !== held) throw new Error(`events went on after release: ${held} then ${after}`);
    await waitFor('token 120 raised by 100 per event', async () =>
      (await shownValue(page, 120)) === start + 100 * held);
  });

  await check('recording a click gives a script that replays on the panel', async () => {
    await page.click('#record');
    await waitFor('recording', async () => page.locator('#stop-record').isEnabled());
    const ap = areaOf('corvan_autopilot', 'AP', [7, 17, 29, 15]);
    const before = await eventCount(page, 65580);
    const [x, y] = onPage(ap.panel_box);
    await page.mouse.click(x, y);
    await waitFor('the AP event', async () => (await eventCount(page, 65580)) === before + 1);
    await page.click('#stop-record');
    const script = await waitFor('the recorded script', async () => {
      const t = await page.locator('#script').textContent();
      return /click corvan_autopilot \d+ \d+/.test(t) ? t : null;
    });
    if (!/^panel /m.test(script) || !/^cycle \d+$/m.test(script)) throw new Error(`script:\n${script}`);
    await page.click('#replay');
    await waitFor('the replayed AP event', async () => (await eventCount(page, 65580)) === before + 2);
  });

  await check('the demo flight plays: power comes on and the systems block follows', async () => {
    await page.click('#play-demo');
    await waitFor('the player running', async () => /playing/.test(await page.locator('#playing').textContent()));
    await waitFor('electrical source 1 on', async () => (await shownValue(page, 364)) === 1, 20000);
    await waitFor('the systems block with bus_powered 1', async () => {
      if (await page.locator('#systems-section').isHidden()) return false;
      const row = page.locator('#systems tr', { hasText: 'bus_powered' });
      return (await row.count()) === 1 && (await row.locator('td').nth(1).textContent()) === '1';
    });
    await page.click('#stop-play');
    await waitFor('the player stopped', async () => (await page.locator('#playing').textContent()) === '');
  });

  const airspeed = gauge('airspeed');
  const airspeedBox = [...airspeed.position, ...airspeed.panel_size];
  await check('the recorded flight plays: the airspeed needle flies, and stops with the flight', async () => {
    await freshFrame(page);
    const before = await canvasPixels(page, airspeedBox);
    // From 20 s on, past the simulator's settling after its in-air start.
    await page.fill('#flight-from', '20');
    await page.click('#play-flight');
    const played = await waitFor('the flight\'s time shown', async () => {
      const m = (await page.locator('#flight').textContent()).match(/^flight keflavik-c172\.csv at ([\d.]+) s of ([\d.]+) s$/);
      return m && Number(m[1]) >= 22 ? m : null;
    });
    if (Number(played[2]) < 300) throw new Error(`the flight ends at ${played[2]} s`);
    // 63 to 71 kt all through the recording's 20th to 80th seconds.
    await waitFor('token 61 at the recorded airspeed', async () => {
      const kt = await shownValue(page, 61);
      return kt > 60 && kt < 80;
    });
    await waitFor('the airspeed needle moved', async () =>
      countDifferent(before, await canvasPixels(page, airspeedBox)) > 100);
    await page.click('#stop-flight');
    await waitFor('the flight stopped', async () => /\(stopped\)$/.test(await page.locator('#flight').textContent()));
    const at = await page.locator('#flight').textContent();
    await sleep(500);
    if ((await page.locator('#flight').textContent()) !== at) throw new Error('the flight went on after stop');
  });

  await check('the trace pane shows the systems server\'s lines', async () => {
    await waitFor('HUBSERV: Install in the trace', async () =>
      /HUBSERV: Install/.test(await page.locator('#trace').textContent()));
  });
}

// ------------------------------------------------------------------ main

(async () => {
  const results = { passed: 0, failed: 0 };
  const workDir = process.cwd();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-e2e-'));
  let server = null;
  let context = null;
  let timedOut = false;
  const watchdog = setTimeout(() => {
    timedOut = true;
    console.log(`not ok - the run took longer than ${RUN_LIMIT_MS / 1000} s`);
    if (server) server.child.kill('SIGKILL');
    if (context) context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
    process.exit(1);
  }, RUN_LIMIT_MS);

  try {
    const executablePath = findOnPath(['chromium', 'chromium-browser']);
    if (!executablePath) throw new Error('chromium is not on PATH (run tools/setup.sh)');
    server = startServer(workDir);
    const url = await server.url;
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'];
    if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
    context = await chromium.launchPersistentContext(profile, {
      executablePath, headless: true, args, timeout: 60000, viewport: { width: 1800, height: 1000 },
    });
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await run(page, url, results);
    await page.screenshot({ path: path.join(workDir, 'e2e-page.png') }).catch(() => {});
  } catch (e) {
    results.failed++;
    console.log(`not ok - ${e.message}`);
  } finally {
    if (context) await context.close().catch(() => {});
    if (server) {
      const end = await stopServer(server);
      if (end.code === 0) {
        results.passed++;
        console.log('ok - the server stopped cleanly on SIGTERM');
      } else {
        results.failed++;
        console.log(`not ok - the server ended with ${JSON.stringify(end)}\n${server.log()}`);
      }
    }
    fs.rmSync(profile, { recursive: true, force: true });
    clearTimeout(watchdog);
  }
  if (timedOut) return;
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed === 0 ? 0 : 1);
})();
