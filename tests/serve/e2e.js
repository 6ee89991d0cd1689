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
const path = require('node:path');

const RUN_LIMIT_MS = 280000;   // the whole run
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
// A panel of one fixture gauge whose background changes size, and its
// modules' folder (optional).
const resizePanel = process.argv.includes('--resize-panel') ? option('--resize-panel') : null;
const resizeModules = resizePanel ? option('--resize-modules') : null;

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

function startServer(workDir, port = 0, panelArgs = [panelFile]) {
  const child = spawn(panelhost, ['serve', ...panelArgs, '--port', String(port)], {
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

// The page's own drawing, in panel pixels.
async function canvasPixels(page, box) {
  return page.evaluate((b) => window.livePanel.pixels(b), box);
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

// The page has drawn the server's newest state: what it shows has caught up.
async function freshFrame(page) {
  const cycle = await page.evaluate(() => fetch('/api/state?events=1000000000').then((r) => r.json()))
    .then((st) => st.cycle);
  await waitFor('the newest state drawn', () => page.evaluate((c) =>
    window.livePanel.page.state.cycle >= c && !window.livePanel.page.drawPending, cycle));
}

const post = (page, path, body) => page.evaluate(([p, b]) => fetch(p, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
}).then(async (r) => { if (!r.ok) throw new Error(`${p}: ${r.status} ${await r.text()}`); return r.json(); }), [path, body]);

// Each gauge as the page draws it and as the host draws it, both at the
// gauge's own size over black: per gauge the share of pixels whose every
// channel is within `tolerance`, the mean difference per channel, and a
// digest of the host's picture (to tell the states apart).
function compareGauges(page, ids, tolerance) {
  return page.evaluate(async ([list, tol]) => {
    const out = {};
    const cycle = window.livePanel.page.state.cycle;
    for (const id of list) {
      const mine = window.livePanel.gaugeCanvas(id);
      const res = await fetch(`/api/gauge.png?id=${encodeURIComponent(id)}`);
      if (!res.ok) throw new Error(`${id}: /api/gauge.png ${res.status}`);
      const frame = Number(res.headers.get('X-Panel-Frame'));
      if (frame !== cycle) throw new Error(`${id}: the host drew cycle ${frame}, the page ${cycle}`);
      const bitmap = await createImageBitmap(await res.blob());
      const host = document.createElement('canvas');
      host.width = mine.width;
      host.height = mine.height;
      const hc = host.getContext('2d', { willReadFrequently: true });
      hc.fillStyle = '#000';
      hc.fillRect(0, 0, host.width, host.height);
      hc.drawImage(bitmap, 0, 0);
      if (bitmap.width !== mine.width || bitmap.height !== mine.height)
        throw new Error(`${id}: host ${bitmap.width}x${bitmap.height}, page ${mine.width}x${mine.height}`);
      const a = mine.getContext('2d').getImageData(0, 0, mine.width, mine.height).data;
      const b = hc.getImageData(0, 0, host.width, host.height).data;
      let within = 0, sum = 0, digest = 0;
      for (let i = 0; i < a.length; i += 4) {
        let worst = 0;
        for (let k = 0; k < 3; k++) {
          const d = Math.abs(a[i + k] - b[i + k]);
          sum += d;
          if (d > worst) worst = d;
          digest = (digest * 31 + b[i + k]) >>> 0;
        }
        if (worst <= tol) within++;
      }
      const n = a.length / 4;
      out[id] = { within: within / n, mean: sum / (3 * n), digest };
    }
    return out;
  }, [ids, tolerance]);
}

// Where the canvas is, whether the page scrolls, and what it shows where.
// Sets every variable the gauges read to the fraction F of its range (on
// its step; null leaves them as they are), steps twenty cycles of a paused
// panel and gives the cycle they reached.
async function stepToState(page, vars, f) {
  if (f !== null) {
    const set = {};
    for (const v of vars) {
      const raw = v.min + f * (v.max - v.min);
      set[v.token] = Math.min(v.max, Math.max(v.min, v.min + Math.round((raw - v.min) / v.step) * v.step));
    }
    await post(page, '/api/vars', { vars: set });
  }
  const { cycle } = await post(page, '/api/cycle', { action: 'step', count: 20 });
  return waitFor('the twenty cycles', async () => {
    const st = await page.evaluate(() => fetch('/api/state?events=1000000000').then((r) => r.json()));
    return st.cycle >= cycle + 20 ? st.cycle : null;
  });
}

async function geometry(page) {
  return page.evaluate(() => {
    const c = document.getElementById('panel');
    const r = c.getBoundingClientRect();
    const view = document.getElementById('view').getBoundingClientRect();
    const d = document.documentElement;
    return {
      canvas: [r.left, r.top, r.width, r.height], backing: [c.width, c.height],
      view: [view.left, view.top, view.width, view.height],
      window: [window.innerWidth, window.innerHeight],
      scrolls: d.scrollWidth > window.innerWidth || d.scrollHeight > window.innerHeight ||
        document.body.scrollWidth > window.innerWidth || document.body.scrollHeight > window.innerHeight,
      layout: window.livePanel.layout(),
      // The header keeps to one line and hides what overflows it.
      header: [document.getElementById('top').scrollWidth, document.getElementById('top').clientWidth],
    };
  });
}

// The whole panel visible in the window, its aspect kept, no scrollbars,
// and as large as the space for it allows in one direction.
function checkFits(g, panelSize, what) {
  const [x, y, w, h] = g.canvas;
  const [W, H] = g.window;
  if (g.scrolls) throw new Error(`${what}: the page scrolls`);
  if (x < -0.5 || y < -0.5 || x + w > W + 0.5 || y + h > H + 0.5)
    throw new Error(`${what}: canvas ${g.canvas} not inside the window ${g.window}`);
  const aspect = (w / h) / (panelSize[0] / panelSize[1]);
  if (Math.abs(aspect - 1) > 0.01) throw new Error(`${what}: aspect ${w}x${h} against ${panelSize}`);
  const fill = Math.max(w / g.view[2], h / g.view[3]);
  if (fill < 0.98) throw new Error(`${what}: the panel fills only ${(fill * 100).toFixed(1)} % of its space`);
}

async function eventCount(page, id) {
  return page.locator(`#events li[data-id="${id}"]`).count();
}

async function shownValue(page, token) {
  return Number(await page.locator(`#vars tr[data-token="${token}"] .value`).textContent());
}

// ----------------------------------------------------------------- checks

async function run(page, url, results, ctx) {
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

  await check('the page shows the whole panel, its aspect kept, without scrollbars', async () => {
    const g = await geometry(page);
    checkFits(g, info.size, 'desktop');
    const size = await page.evaluate(() => [window.livePanel.page.panel.size, document.getElementById('panel').width]);
    if (size[0][0] !== info.size[0]) throw new Error(`panel size ${size[0]}`);
    const px = await canvasPixels(page, [0, 0, info.size[0], info.size[1]]);
    const background = px.slice(0, 4);
    if (countDifferent(px, Array.from({ length: px.length }, (_, i) => background[i % 4])) < 10000)
      throw new Error('the picture holds no gauges');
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

  // The point of the page where a panel box's centre shows.
  const screenPoint = async (p, box) => {
    const g = await geometry(p);
    for (const e of g.layout) {
      const [sx, sy, sw, sh] = e.src;
      const cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
      if (cx < sx || cy < sy || cx >= sx + sw || cy >= sy + sh) continue;
      return [g.canvas[0] + e.dst[0] + (cx - sx) * e.dst[2] / sw, g.canvas[1] + e.dst[1] + (cy - sy) * e.dst[3] / sh];
    }
    throw new Error(`box ${box} is not shown`);
  };
  const eventsNow = (p) => p.evaluate(() => fetch('/api/state?events=1000000000').then((r) => r.json()))
    .then((st) => st.event_count);
  const eventsOf = (p, from, id) => p.evaluate(([f, i]) => fetch(`/api/state?events=${f}`).then((r) => r.json())
    .then((st) => st.events.filter((e) => e.id === i).length), [from, id]);
  // The standby horizon's adjusting knob: its halves repeat and send key events.
  const repeating = gauge('backuphorizon').areas.find((a) => a.repeat && a.event);

  await check('a wheel notch over a repeating knob half gives one step', async () => {
    if (!repeating) throw new Error('the standby horizon has no repeating knob half');
    const [x, y] = await screenPoint(page, repeating.panel_box);
    await page.mouse.move(x, y);
    const from = await eventsNow(page);
    await page.mouse.wheel(0, 100);
    await waitFor('the step', async () => (await eventsOf(page, from, repeating.event)) >= 1);
    await sleep(1200);
    const n = await eventsOf(page, from, repeating.event);
    if (n !== 1) throw new Error(`${n} events for one notch`);
  });

  await check('from phone to 4K the whole panel shows, without scrollbars', async () => {
    for (const [w, h] of [[390, 844], [768, 1024], [1024, 768], [1366, 768], [1920, 1080], [3840, 2160]]) {
      await page.setViewportSize({ width: w, height: h });
      await waitFor(`the layout at ${w}x${h}`, async () => {
        const g = await geometry(page);
        checkFits(g, info.size, `${w}x${h}`);
        if (g.header[0] > g.header[1]) throw new Error(`${w}x${h}: the header's controls need ${g.header[0]} of ${g.header[1]} pixels`);
        return true;
      }, 5000);
    }
  });

  await check('at a pixel ratio of 2 the canvas has twice the pixels of its size', async () => {
    const p = await ctx.newPage({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2 });
    try {
      await p.goto(url, { timeout: 30000 });
      await waitFor('the panel and its picture', async () =>
        (await p.locator('body').getAttribute('data-ready')) === '1' &&
        Number(await p.locator('#panel').getAttribute('data-version')) > 0);
      await waitFor('a canvas of twice the size', async () => {
        const g = await geometry(p);
        checkFits(g, info.size, 'pixel ratio 2');
        const want = [Math.round(Math.floor(g.canvas[2]) * 2), Math.round(Math.floor(g.canvas[3]) * 2)];
        if (g.backing[0] !== want[0] || g.backing[1] !== want[1])
          throw new Error(`canvas ${g.backing} for ${g.canvas[2]}x${g.canvas[3]} CSS pixels`);
        return true;
      }, 5000);
    } finally {
      await p.close();
    }
  });

  await check('a tap on a repeating knob half moves it one step, a long press repeats', async () => {
    if (!repeating) throw new Error('the standby horizon has no repeating knob half');
    const p = await ctx.newPage({ viewport: { width: 768, height: 1024 }, hasTouch: true, isMobile: true });
    try {
      await p.goto(url, { timeout: 30000 });
      await waitFor('the panel and its picture', async () =>
        (await p.locator('body').getAttribute('data-ready')) === '1' &&
        Number(await p.locator('#panel').getAttribute('data-version')) > 0);
      const [x, y] = await screenPoint(p, repeating.panel_box);
      let from = await eventsNow(p);
      await p.touchscreen.tap(x, y);
      await waitFor('the step', async () => (await eventsOf(p, from, repeating.event)) >= 1);
      await sleep(1200);
      const n = await eventsOf(p, from, repeating.event);
      if (n !== 1) throw new Error(`${n} events for one tap`);
      // A long press: touch down, held two seconds, up.
      from = await eventsNow(p);
      const cdp = await ctx.newCDPSession(p);
      const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
      await touch('touchStart', [{ x, y }]);
      await sleep(2000);
      await touch('touchEnd', []);
      const said = await p.locator('#status').textContent();
      await waitFor('the repeats', async () => {
        const k = await eventsOf(p, from, repeating.event);
        return k >= 10 ? k : null;
      }, 5000).catch((e) => { throw new Error(`${e.message}; status line "${said}"`); });
      // The release travels to the server while the panel runs on: a repeat
      // of the cycle it arrives in may still come.  Counted once that has
      // passed, a held repeat would add a dozen events in the 700 ms after.
      await sleep(300);
      const held = await eventsOf(p, from, repeating.event);
      await sleep(700);
      const after = await eventsOf(p, from, repeating.event);
      if (after !== held) throw new Error(`events went on after the touch ended: ${held} then ${after}`);
      const scrolled = await p.evaluate(() => [window.scrollX, window.scrollY, document.scrollingElement.scrollTop]);
      if (scrolled.some((v) => v !== 0)) throw new Error(`the page scrolled: ${scrolled}`);
    } finally {
      await p.close();
    }
  });

  await check('a view of three gauges fills the screen with them', async () => {
    const p = await ctx.newPage({ viewport: { width: 1366, height: 768 } });
    try {
      await p.goto(`${url}?gauges=airspeed,encalt,radiomag`, { timeout: 30000 });
      await waitFor('the panel and its picture', async () =>
        (await p.locator('body').getAttribute('data-ready')) === '1' &&
        Number(await p.locator('#panel').getAttribute('data-version')) > 0);
      const g = await waitFor('three gauges laid out', async () => {
        const k = await geometry(p);
        return k.layout.length === 3 ? k : null;
      });
      if (g.scrolls) throw new Error('the page scrolls');
      const [W, H] = g.window;
      const xs = g.layout.flatMap((e) => [e.dst[0], e.dst[0] + e.dst[2]]);
      const ys = g.layout.flatMap((e) => [e.dst[1], e.dst[1] + e.dst[3]]);
      const spanX = Math.max(...xs) - Math.min(...xs), spanY = Math.max(...ys) - Math.min(...ys);
      if (Math.max(spanX / W, spanY / H) < 0.98) throw new Error(`the gauges span ${spanX}x${spanY} of ${W}x${H}`);
      // Each gauge much larger than the whole panel would show it here.
      const whole = Math.min(W / info.size[0], H / info.size[1]);
      for (const e of g.layout) {
        if (e.dst[2] / e.src[2] < 1.3 * whole)
          throw new Error(`${e.gauge} shown at ${(e.dst[2] / e.src[2]).toFixed(2)}x, the whole panel at ${whole.toFixed(2)}x`);
        if (e.dst[0] < -0.5 || e.dst[1] < -0.5 || e.dst[0] + e.dst[2] > W + 0.5 || e.dst[1] + e.dst[3] > H + 0.5)
          throw new Error(`${e.gauge} at ${e.dst} is off the screen`);
      }
      const names = g.layout.map((e) => e.gauge).join(',');
      if (names !== 'airspeed,encalt,radiomag') throw new Error(`gauges ${names}`);
    } finally {
      await p.close();
    }
  });

  // Four states: as placed, then every variable the gauges read at 30 %,
  // 65 % and 95 % of its range; the cycles paused, so that the page and
  // the host draw the same cycle.
  await check('each gauge drawn by the page agrees with the host in four states', async () => {
    const ids = info.gauges.map((g) => g.id);
    const start = await page.evaluate(() => fetch('/api/state?events=1000000000').then((r) => r.json()));
    await post(page, '/api/cycle', { action: 'pause' });
    const worst = [];
    const digests = [];
    try {
      for (const f of [null, 0.3, 0.65, 0.95]) {
        const target = await stepToState(page, info.vars, f);
        await waitFor('the page at that cycle', () => page.evaluate((c) =>
          window.livePanel.page.state.cycle === c && !window.livePanel.page.drawPending, target));
        const r = await compareGauges(page, ids, 24);
        const bad = ids.filter((id) => r[id].within < 0.98 || r[id].mean >= 3);
        if (bad.length)
          throw new Error(`state ${f ?? 'as placed'}: ${bad.map((id) => `${id} ${(r[id].within * 100).toFixed(2)} % ` +
            `within, mean ${r[id].mean.toFixed(2)}`).join('; ')}`);
        const w = ids.reduce((m, id) => (r[id].within < r[m].within ? id : m), ids[0]);
        const mean = Math.max(...ids.map((id) => r[id].mean));
        worst.push(`${(r[w].within * 100).toFixed(2)} % (${w}), mean <= ${mean.toFixed(2)}`);
        digests.push(r);
      }
      // The states are states: most gauges look different in the last.
      const changed = ids.filter((id) => digests[0][id].digest !== digests[3][id].digest).length;
      if (changed < 10) throw new Error(`only ${changed} gauges differ between the first and last state`);
      console.log(`# least agreement per state: ${worst.join('; ')}`);
    } finally {
      await post(page, '/api/vars', { vars: start.vars }).catch(() => {});
      await post(page, '/api/cycle', { action: 'run' }).catch(() => {});
    }
  });

  await check('scaled gauges drawn by the page agree with the host\'s panel, outside their text', async () => {
    // Every gauge shown at another size than its own, as the page draws it
    // at the panel's own size (one pixel a panel pixel) and in the host's
    // whole-panel picture of the same cycle, in four states.  The host
    // draws a gauge at its own size and filters that picture to its place;
    // the page draws each element straight at the place's scale.  Edges
    // differ by filter levels, except in text readouts: the page letters
    // them sharp at the scale, the host enlarges or shrinks its own-size
    // lettering, so their boxes are measured but not held to the bar.
    const scaled = info.gauges.filter((g) => g.panel_size[0] !== g.size[0] || g.panel_size[1] !== g.size[1]);
    if (scaled.length < 10) throw new Error(`only ${scaled.length} scaled gauges on the panel`);
    const start = await page.evaluate(() => fetch('/api/state?events=1000000000').then((r) => r.json()));
    await post(page, '/api/cycle', { action: 'pause' });
    const worst = [];
    try {
      for (const f of [null, 0.3, 0.65, 0.95]) {
        const target = await stepToState(page, info.vars, f);
        // A panel frame is drawn after a cycle while one is asked for: ask,
        // then run the one cycle it shows.
        await page.evaluate((t) => {
          window.scaledFrame = fetch(`/api/frame.png?after=${t}`).then(async (r) =>
            ({ frame: Number(r.headers.get('X-Panel-Frame')), blob: r.status === 200 ? await r.blob() : null }));
        }, target);
        await sleep(100);
        await post(page, '/api/cycle', { action: 'step', count: 1 });
        await waitFor('the page at that cycle', () => page.evaluate((c) =>
          window.livePanel.page.state.cycle === c && !window.livePanel.page.drawPending, target + 1));
        const r = await page.evaluate(async ([gauges, c]) => {
          const got = await window.scaledFrame;
          if (got.frame !== c || !got.blob) throw new Error(`the host's panel frame is of cycle ${got.frame}, the page's ${c}`);
          const bitmap = await createImageBitmap(got.blob);
          const host = document.createElement('canvas');
          [host.width, host.height] = [bitmap.width, bitmap.height];
          const hc = host.getContext('2d', { willReadFrequently: true });
          hc.drawImage(bitmap, 0, 0);
          const out = {};
          for (const g of gauges) {
            const box = [g.position[0], g.position[1], g.panel_size[0], g.panel_size[1]];
            const [sx, sy] = [g.panel_size[0] / g.size[0], g.panel_size[1] / g.size[1]];
            // The text boxes in the gauge's panel pixels, a pixel wider each
            // side for the filters' reach.
            const text = g.drawing.elements.filter((e) => e.kind === 'StringElement').map((e) => [
              Math.floor(e.position[0] * sx) - 1, Math.floor(e.position[1] * sy) - 1,
              Math.ceil((e.position[0] + e.box[0]) * sx) + 1, Math.ceil((e.position[1] + e.box[1]) * sy) + 1]);
            const mine = window.livePanel.pixels(box);
            const theirs = hc.getImageData(...box).data;
            const all = { n: 0, within: 0, sum: 0 }, rest = { n: 0, within: 0, sum: 0 };
            for (let i = 0; i < mine.length; i += 4) {
              const x = (i / 4) % box[2], y = Math.floor(i / 4 / box[2]);
              let worst = 0, sum = 0;
              for (let k = 0; k < 3; k++) {
                const d = Math.abs(mine[i + k] - theirs[i + k]);
                sum += d;
                if (d > worst) worst = d;
              }
              const inText = text.some(([x0, y0, x1, y1]) => x >= x0 && x < x1 && y >= y0 && y < y1);
              for (const a of inText ? [all] : [all, rest]) {
                a.n++;
                a.sum += sum;
                if (worst <= 24) a.within++;
              }
            }
            const share = (a) => ({ within: a.n ? a.within / a.n : 1, mean: a.n ? a.sum / (3 * a.n) : 0 });
            out[g.id] = { rest: share(rest), all: share(all) };
          }
          return out;
        }, [scaled, target + 1]);
        const ids = Object.keys(r);
        const bad = ids.filter((id) => r[id].rest.within < 0.98 || r[id].rest.mean >= 3);
        if (bad.length)
          throw new Error(`state ${f ?? 'as placed'}: ${bad.map((id) => `${id} ${(r[id].rest.within * 100).toFixed(2)} % ` +
            `within, mean ${r[id].rest.mean.toFixed(2)}`).join('; ')}`);
        const w = ids.reduce((m, id) => (r[id].rest.within < r[m].rest.within ? id : m), ids[0]);
        const wa = ids.reduce((m, id) => (r[id].all.within < r[m].all.within ? id : m), ids[0]);
        worst.push(`${(r[w].rest.within * 100).toFixed(2)} % (${w}), mean <= ` +
          `${Math.max(...ids.map((id) => r[id].rest.mean)).toFixed(2)}; with text ` +
          `${(r[wa].all.within * 100).toFixed(2)} % (${wa}), mean <= ${Math.max(...ids.map((id) => r[id].all.mean)).toFixed(2)}`);
      }
      console.log(`# scaled gauges, least agreement outside text per state: ${worst.join(' | ')}`);
    } finally {
      await post(page, '/api/vars', { vars: start.vars }).catch(() => {});
      await post(page, '/api/cycle', { action: 'run' }).catch(() => {});
    }
  });

  await check('the panel\'s labels drawn by the page agree with the host\'s', async () => {
    // The panel's own labels, drawn by the page and by the host on the
    // same background (the whole panel as the host draws it).
    const labels = await page.evaluate(async () => {
      const out = [];
      const res = await fetch('/api/frame.png?after=0');
      const bitmap = await createImageBitmap(await res.blob());
      const host = document.createElement('canvas');
      [host.width, host.height] = [bitmap.width, bitmap.height];
      const hc = host.getContext('2d', { willReadFrequently: true });
      hc.drawImage(bitmap, 0, 0);
      for (const l of window.livePanel.page.panel.labels) {
        const box = [Math.round(l.position[0] - l.size * 3), Math.round(l.position[1] - l.size), l.size * 6, l.size * 2];
        const mine = window.livePanel.pixels(box);
        const theirs = hc.getImageData(...box).data;
        let within = 0, lit = 0, sum = 0;
        for (let i = 0; i < mine.length; i += 4) {
          const d = [0, 1, 2].map((k) => Math.abs(mine[i + k] - theirs[i + k]));
          sum += d[0] + d[1] + d[2];
          if (Math.max(...d) <= 24) within++;
          if (theirs[i] > 128) lit++;
        }
        out.push({ text: l.text, within: within / (mine.length / 4), mean: sum / (mine.length / 4 * 3), lit });
      }
      return out;
    });
    if (!labels.length) throw new Error('the panel has no labels to compare');
    console.log(`# labels: ${labels.map((l) => `${l.text} ${(l.within * 100).toFixed(2)} %, mean ${l.mean.toFixed(2)}`).join('; ')}`);
    for (const l of labels)
      if (l.within < 0.98 || l.mean >= 3 || l.lit < 10)
        throw new Error(`label ${l.text}: ${(l.within * 100).toFixed(2)} % within, mean ${l.mean.toFixed(2)}, ${l.lit} lit pixels`);
  });
}

// A gauge whose background takes a picture of another size after install:
// the host leaves the background out, and the page says so above the
// panel as it says which gauges could not be placed, and draws the gauge
// as the host does.
async function checkResizedBackground(browser, workDir, results) {
  const name = 'a background that changes size is left out by both, and the page says so';
  const server = startServer(workDir, 0, [resizePanel, '--modules', resizeModules]);
  let context = null;
  try {
    const url = await server.url;
    context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.goto(url, { timeout: 30000 });
    await waitFor('the page to load the panel', async () => (await page.locator('body').getAttribute('data-ready')) === '1');
    if (!(await page.locator('#warnings').isHidden())) throw new Error('warnings shown before the change');
    const warning = page.locator('#warnings li', { hasText: 'not drawn whole: fx_resize: background picture 0x101' });
    await post(page, '/api/var', { token: 9001, value: 1 });
    await waitFor('the warning above the panel', async () => (await warning.count()) === 1);
    await post(page, '/api/cycle', { action: 'pause' });
    const { cycle } = await post(page, '/api/cycle', { action: 'step', count: 2 });
    await waitFor('the page at the stepped cycle', () => page.evaluate((c) =>
      window.livePanel.page.state.cycle >= c + 2 && !window.livePanel.page.drawPending, cycle));
    const r = (await compareGauges(page, ['fx_resize'], 24)).fx_resize;
    if (r.within < 0.98 || r.mean >= 3)
      throw new Error(`page and host differ: ${(r.within * 100).toFixed(2)} % within, mean ${r.mean.toFixed(2)}`);
    await post(page, '/api/cycle', { action: 'run' });
    await post(page, '/api/var', { token: 9001, value: 0 });
    await waitFor('the warning gone', async () => page.locator('#warnings').isHidden());
    results.passed++;
    console.log(`ok - ${name} (${(r.within * 100).toFixed(2)} % within)`);
  } catch (e) {
    results.failed++;
    console.log(`not ok - ${name}: ${e.message}`);
  } finally {
    if (context) await context.close().catch(() => {});
    const end = await stopServer(server);
    if (end.code !== 0) {
      results.failed++;
      console.log(`not ok - the fixture panel's server ended with ${JSON.stringify(end)}\n${server.log()}`);
    }
  }
}

// ------------------------------------------------------------------ main

(async () => {
  const results = { passed: 0, failed: 0 };
  const workDir = process.cwd();
  let server = null;
  let context = null;
  let browser = null;
  let timedOut = false;
  const watchdog = setTimeout(() => {
    timedOut = true;
    console.log(`not ok - the run took longer than ${RUN_LIMIT_MS / 1000} s`);
    if (server) server.child.kill('SIGKILL');
    if (browser) browser.close().catch(() => {});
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
    browser = await chromium.launch({ executablePath, headless: true, args, timeout: 60000 });
    context = await browser.newContext({ viewport: { width: 1800, height: 1000 } });
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    const ctx = { newPage: async (options) => (await browser.newContext(options)).newPage(),
                  newCDPSession: (p) => p.context().newCDPSession(p) };
    await run(page, url, results, ctx);
    await page.setViewportSize({ width: 1800, height: 1000 });
    await page.screenshot({ path: path.join(workDir, 'e2e-page.png') }).catch(() => {});

    // The server stopped and started again on the same port: the page says
    // so while it is away, and shows the new server by itself.
    const port = Number(url.match(/:(\d+)\//)[1]);
    const before = await page.evaluate(() => window.livePanel.page.instance);
    const stopped = await stopServer(server);
    try {
      if (stopped.code !== 0) throw new Error(`the server ended with ${JSON.stringify(stopped)}`);
      await waitFor('the page to say "disconnected"', async () =>
        (await page.locator('body').getAttribute('data-connected')) === '0' &&
        await page.locator('#disconnected').isVisible(), 5000);
      server = startServer(workDir, port);
      await server.url;
      const back = Date.now();
      await waitFor('the page back on the new server', async () =>
        (await page.locator('body').getAttribute('data-connected')) === '1' &&
        await page.locator('#disconnected').isHidden() &&
        (await page.evaluate(() => [window.livePanel.page.instance, window.livePanel.page.frameInstance]))
          .every((x) => x !== before && x !== ''), 4000);
      results.passed++;
      console.log(`ok - a restarted server is noticed and the page recovers by itself (${Date.now() - back} ms)`);
    } catch (e) {
      results.failed++;
      console.log(`not ok - a restarted server is noticed and the page recovers by itself: ${e.message}`);
    }
    if (resizePanel) await checkResizedBackground(browser, workDir, results);
  } catch (e) {
    results.failed++;
    console.log(`not ok - ${e.message}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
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
    clearTimeout(watchdog);
  }
  if (timedOut) return;
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed === 0 ? 0 : 1);
})();
