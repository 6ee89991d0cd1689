// app.js - the live panel page.
//
// The server runs the panel; this page shows it and passes on what the user
// does.  The state comes as a stream of Server-Sent Events (/api/stream):
// the whole state first, then after each cycle only what changed, among it
// what each gauge element shows.  The page draws the gauges itself from
// that (draw.js), from their own pictures fetched once, onto a canvas that
// fills what the side pane leaves, at the screen's pixel ratio, once per
// change that reaches it.  A view
// may show some gauges only (?gauges=a,b,c), laid out to fill the screen.
// A restart of the server is noticed by its instance id; the page shows
// "disconnected" while it cannot reach it and starts over once it can.
'use strict';

const CURSORS = { '-1': 'default', '1': 'n-resize', '2': 's-resize', '5': 'pointer' };
const params = new URLSearchParams(location.search);

const page = {
  panel: null,          // GET /api/panel
  instance: '',         // the server instance the page shows
  frame: 0,             // cycle of the state drawn
  version: 0,           // pictures drawn so far
  frameInstance: '',    // server instance whose gauges are drawn
  art: null,            // the gauges' pictures and faces (draw.js), for frameInstance
  drawPending: false,   // a draw is asked for the next animation frame
  state: null,          // the last whole state, with the changes applied
  events: 0,            // key events listed so far
  pressed: false,       // a press went to the server and no release yet
  editing: new Set(),   // tokens whose field the user is typing in
  script: '',           // last recorded script
  failuresShown: 0,     // play failures already shown
  layout: [],           // what of the panel shows where: {src: [x,y,w,h] panel, dst: [x,y,w,h] CSS px}
  subset: params.get('gauges') ? params.get('gauges').split(',').map((s) => s.trim()).filter(Boolean) : null,
  lastMessage: 0,       // time of the last message of the stream
  connected: false,
};

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ------------------------------------------------------------ access key

if (params.get('key')) document.cookie = `panel_key=${encodeURIComponent(params.get('key'))}; path=/; SameSite=Strict`;
let askingKey = null;
function askKey() {
  if (!askingKey) {
    askingKey = (async () => {
      const key = window.prompt('This panel needs its access key (printed by panelhost serve at start):');
      if (key) document.cookie = `panel_key=${encodeURIComponent(key.trim())}; path=/; SameSite=Strict`;
      askingKey = null;
      return !!key;
    })();
  }
  return askingKey;
}

async function api(method, path, body, again = true) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const text = await res.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (e) { data = null; }
  if (res.status === 401 && again && await askKey()) return api(method, path, body, false);
  if (!res.ok) {
    const msg = data && data.error ? data.error : `${res.status} ${res.statusText}`;
    throw new Error(msg);
  }
  return data;
}

function status(text, kind) {
  const el = $('status');
  el.textContent = text;
  el.title = text;
  el.className = 'status' + (kind ? ' ' + kind : '');
}

function fmt(v) {
  if (typeof v !== 'number') return String(v);
  if (Number.isInteger(v)) return String(v);
  return v.toFixed(Math.abs(v) >= 100 ? 1 : 3);
}

// ------------------------------------------------------------ the picture

const canvas = $('panel');
const ctx = canvas.getContext('2d');

// The gauges a view shows: all of them as the panel places them, or the
// ones named in ?gauges= laid out in the grid that shows them largest.
function computeLayout() {
  const view = $('view');
  const W = Math.max(1, view.clientWidth);
  const H = Math.max(1, view.clientHeight);
  const [pw, ph] = page.panel.size;
  let boxes;
  if (page.subset) {
    boxes = [];
    for (const name of page.subset) {
      const g = page.panel.gauges.find((x) => x.id === name || x.module === name);
      if (g) boxes.push({ gauge: g.id, src: [...g.position, ...g.panel_size] });
    }
  }
  if (!boxes || boxes.length === 0) {
    const s = Math.min(W / pw, H / ph);
    const w = pw * s, h = ph * s;
    return { width: w, height: h, layout: [{ gauge: null, src: [0, 0, pw, ph], dst: [0, 0, w, h] }] };
  }
  let best = null;
  for (let cols = 1; cols <= boxes.length; cols++) {
    const rows = Math.ceil(boxes.length / cols);
    const cw = W / cols, ch = H / rows;
    const s = Math.min(...boxes.map((b) => Math.min(cw / b.src[2], ch / b.src[3])));
    if (!best || s > best.s) best = { cols, rows, s, cw, ch };
  }
  const layout = boxes.map((b, i) => {
    const c = i % best.cols, r = Math.floor(i / best.cols);
    const s = Math.min(best.cw / b.src[2], best.ch / b.src[3]);
    const w = b.src[2] * s, h = b.src[3] * s;
    return { gauge: b.gauge, src: b.src, dst: [c * best.cw + (best.cw - w) / 2, r * best.ch + (best.ch - h) / 2, w, h] };
  });
  return { width: W, height: H, layout };
}

function resize() {
  if (!page.panel) return;
  const { width, height, layout } = computeLayout();
  page.layout = layout;
  const dpr = window.devicePixelRatio || 1;
  canvas.style.width = `${Math.floor(width)}px`;
  canvas.style.height = `${Math.floor(height)}px`;
  canvas.width = Math.max(1, Math.round(Math.floor(width) * dpr));
  canvas.height = Math.max(1, Math.round(Math.floor(height) * dpr));
  draw();
}

// The panel's part `src` (panel pixels) drawn into `dst` of a context whose
// transform maps CSS pixels to its device pixels (`base`): the panel's
// colour, then each gauge over it in placement order (only `only` when
// given), each from background pixels to its place.
function drawPart(c, base, src, dst, only) {
  const kx = dst[2] / src[2], ky = dst[3] / src[3];
  c.save();
  c.setTransform(base);
  c.beginPath();
  c.rect(...dst);
  c.clip();
  c.fillStyle = page.panel.background || '#202428';
  c.fillRect(...dst);
  if (!only && page.art) {   // once its face is loaded
    c.save();
    c.translate(dst[0] - src[0] * kx, dst[1] - src[1] * ky);
    c.scale(kx, ky);
    PanelArt.drawLabels(c, page.panel.labels);
    c.restore();
  }
  for (const g of page.panel.gauges) {
    if (only && g.id !== only) continue;
    const shown = page.state && page.state.drawn ? page.state.drawn[g.id] : null;
    if (!shown || !page.art) continue;
    c.save();
    c.translate(dst[0] + (g.position[0] - src[0]) * kx, dst[1] + (g.position[1] - src[1]) * ky);
    c.beginPath();
    c.rect(0, 0, g.panel_size[0] * kx, g.panel_size[1] * ky);
    c.clip();
    c.scale(g.panel_size[0] * kx / g.size[0], g.panel_size[1] * ky / g.size[1]);
    PanelArt.drawGauge(c, page.art.get(g.id), shown);
    c.restore();
  }
  c.restore();
}

function draw() {
  page.drawPending = false;
  if (!page.panel) return;
  const dpr = canvas.width / Math.max(1, parseFloat(canvas.style.width) || 1);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  const base = new DOMMatrix([dpr, 0, 0, dpr, 0, 0]);
  for (const e of page.layout) drawPart(ctx, base, e.src, e.dst, e.gauge);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  if ($('show-areas').checked) drawAreas();
  if (page.art && page.state) {
    page.frame = page.state.cycle;
    page.version++;
    canvas.dataset.frame = String(page.frame);
    canvas.dataset.version = String(page.version);
  }
}

// Changes that arrive between two animation frames are drawn once.
function scheduleDraw() {
  if (page.drawPending) return;
  page.drawPending = true;
  requestAnimationFrame(draw);
}

// The mouse areas over the picture: box, cursor kind and event number.
function drawAreas() {
  ctx.lineWidth = 1;
  ctx.font = '10px monospace';
  for (const g of page.panel.gauges) {
    for (const a of g.areas) {
      const r = toScreen(a.panel_box);
      if (!r) continue;
      ctx.strokeStyle = a.repeat ? '#ff60ff' : '#40e0ff';
      ctx.strokeRect(r[0] + 0.5, r[1] + 0.5, r[2] - 1, r[3] - 1);
      ctx.fillStyle = ctx.strokeStyle;
      ctx.fillText(`${a.cursor}:${a.event}`, r[0] + 2, r[1] + 10);
    }
  }
}

// A panel box in CSS pixels of the canvas, in the first layout part that
// shows it whole.
function toScreen(box) {
  for (const e of page.layout) {
    const [sx, sy, sw, sh] = e.src;
    if (box[0] < sx || box[1] < sy || box[0] + box[2] > sx + sw || box[1] + box[3] > sy + sh) continue;
    const kx = e.dst[2] / sw, ky = e.dst[3] / sh;
    return [e.dst[0] + (box[0] - sx) * kx, e.dst[1] + (box[1] - sy) * ky, box[2] * kx, box[3] * ky];
  }
  return null;
}

// ------------------------------------------------------------- the mouse

// The panel pixel under a point of the page, and the gauge it is on.
function panelPoint(ev) {
  const r = canvas.getBoundingClientRect();
  const x = ev.clientX - r.left, y = ev.clientY - r.top;
  for (const e of page.layout) {
    const [dx, dy, dw, dh] = e.dst;
    if (x < dx || y < dy || x >= dx + dw || y >= dy + dh) continue;
    const px = Math.floor(e.src[0] + (x - dx) * e.src[2] / dw);
    const py = Math.floor(e.src[1] + (y - dy) * e.src[3] / dh);
    return [Math.min(px, e.src[0] + e.src[2] - 1), Math.min(py, e.src[1] + e.src[3] - 1)];
  }
  return null;
}

function inside(box, x, y) {
  return x >= box[0] && y >= box[1] && x < box[0] + box[2] && y < box[1] + box[3];
}

// The topmost gauge under a panel point, and the background pixel (the
// host's mapping of a click on a scaled gauge).
function gaugeAt(x, y) {
  if (!page.panel) return null;
  const gauges = page.panel.gauges;
  for (let i = gauges.length - 1; i >= 0; i--) {
    const g = gauges[i];
    if (!inside([...g.position, ...g.panel_size], x, y)) continue;
    const bx = Math.floor((2 * (x - g.position[0]) + 1) * g.size[0] / (2 * g.panel_size[0]));
    const by = Math.floor((2 * (y - g.position[1]) + 1) * g.size[1] / (2 * g.panel_size[1]));
    return { g, bx, by };
  }
  return null;
}

// The mouse area the host would trigger at a panel point: the gauge's
// first child area containing the point.
function areaAt(x, y) {
  const hit = gaugeAt(x, y);
  if (!hit) return null;
  for (const a of hit.g.areas) if (inside(a.panel_box, x, y)) return a;
  return null;
}

canvas.addEventListener('pointermove', (ev) => {
  const p = panelPoint(ev);
  const a = p ? areaAt(...p) : null;
  canvas.style.cursor = CURSORS[String(a ? a.cursor : -1)] || 'default';
  if (!p) { $('pointer').textContent = '-'; return; }
  const hit = gaugeAt(...p);
  $('pointer').textContent = `panel ${p[0]}, ${p[1]}` +
    (hit ? `  ${hit.g.id} background ${hit.bx}, ${hit.by}` : '') +
    (a ? `  area cursor ${a.cursor} event ${a.event}${a.repeat ? ' (repeats)' : ''}` : '');
});

// Presses and releases go to the server one after another, in the order
// they happened, so that a quick tap's release never overtakes its press.
let mouseChain = Promise.resolve();
function sendMouse(body) {
  const sent = mouseChain.then(() => api('POST', '/api/mouse', body));
  mouseChain = sent.catch(() => {});
  return sent;
}

canvas.addEventListener('pointerdown', async (ev) => {
  if (ev.button !== 0) return;
  ev.preventDefault();
  const p = panelPoint(ev);
  if (!p) return;
  canvas.setPointerCapture(ev.pointerId);
  page.pressed = true;
  try {
    const r = await sendMouse({ action: 'press', panel: p });
    status(r.gauge ? `press on ${r.gauge} at ${r.x}, ${r.y}` : 'press on no gauge');
  } catch (e) {
    status(e.message, 'bad');
  }
});

async function release() {
  if (!page.pressed) return;
  page.pressed = false;
  try { await sendMouse({ action: 'release' }); }
  catch (e) { status(e.message, 'bad'); }
}
canvas.addEventListener('pointerup', release);
canvas.addEventListener('pointercancel', release);
canvas.addEventListener('lostpointercapture', release);
canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());   // a long press holds, no menu
window.addEventListener('blur', release);
window.addEventListener('pagehide', () => {
  if (!page.pressed) return;
  fetch('/api/mouse', { method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' },
                        body: JSON.stringify({ action: 'release' }) });
});

// The wheel over an area: one click of it per notch.
let wheelRest = 0;
canvas.addEventListener('wheel', (ev) => {
  ev.preventDefault();
  const p = panelPoint(ev);
  const a = p ? areaAt(...p) : null;
  if (!a) { wheelRest = 0; return; }
  // A notch is 100 pixels, 3 lines or a page.
  const perNotch = ev.deltaMode === 1 ? 3 : ev.deltaMode === 2 ? 1 : 100;
  wheelRest += Math.abs(ev.deltaY || ev.deltaX) / perNotch;
  while (wheelRest >= 0.999) {
    wheelRest -= 1;
    sendMouse({ action: 'click', panel: p }).catch((e) => status(e.message, 'bad'));
  }
}, { passive: false });

// --------------------------------------------------------- the variables

// The panel brightness sits beside the switch between the bright and the
// dim sets of the standby instruments (token 10) when a gauge reads it, in
// the toolbar otherwise.
const brightnessLabel = $('brightness').closest('label');
const brightnessHome = [brightnessLabel.parentElement, brightnessLabel.nextSibling];

function buildVars() {
  const body = $('vars').tBodies[0];
  brightnessHome[0].insertBefore(brightnessLabel, brightnessHome[1]);
  body.textContent = '';
  // Grouped by the first gauge that reads each variable, in panel order.
  const groups = new Map(page.panel.gauges.map((g) => [g.id, []]));
  for (const v of page.panel.vars) {
    const first = v.gauges.find((id) => groups.has(id));
    if (first) groups.get(first).push(v);
  }
  for (const [gauge, vars] of groups) {
    if (!vars.length) continue;
    const head = body.insertRow();
    head.className = 'group';
    head.dataset.gauge = gauge;
    const cell = head.insertCell();
    cell.colSpan = 4;
    cell.textContent = gauge;
    for (const v of vars) body.appendChild(varRow(v, gauge));
  }
  const setSwitch = body.querySelector('tr[data-token="10"]');
  if (setSwitch) setSwitch.cells[3].appendChild(brightnessLabel);
  filterVars();
}

function varRow(v, gauge) {
  const tr = document.createElement('tr');
  tr.dataset.token = String(v.token);
  tr.dataset.search = `${v.token} ${v.role} ${v.gauges.join(' ')}`.toLowerCase();
  tr.dataset.gauge = gauge;
  tr.innerHTML = `<td class="num">${v.token}</td><td></td><td class="num value">0</td>` +
    '<td class="set"><input type="range"> <input type="text" inputmode="decimal"></td>';
  tr.cells[1].textContent = v.role;
  const range = tr.querySelector('input[type=range]');
  const field = tr.querySelector('input[type=text]');
  range.min = v.min; range.max = v.max; range.step = v.step;
  range.setAttribute('aria-label', `token ${v.token}`);
  field.setAttribute('aria-label', `value of token ${v.token}`);
  let timer = null;
  range.addEventListener('input', () => {
    field.value = range.value;
    clearTimeout(timer);
    timer = setTimeout(() => setVar(v.token, range.value, field), 60);
  });
  field.addEventListener('focus', () => page.editing.add(v.token));
  field.addEventListener('blur', () => page.editing.delete(v.token));
  field.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') setVar(v.token, field.value, field);
  });
  field.addEventListener('change', () => setVar(v.token, field.value, field));
  return tr;
}

function filterVars() {
  const q = $('var-search').value.trim().toLowerCase();
  const shownGroups = new Set();
  for (const tr of $('vars').tBodies[0].rows) {
    if (tr.classList.contains('group')) continue;
    const show = !q || tr.dataset.search.includes(q);
    tr.hidden = !show;
    if (show) shownGroups.add(tr.dataset.gauge);
  }
  for (const tr of $('vars').tBodies[0].rows)
    if (tr.classList.contains('group')) tr.hidden = !shownGroups.has(tr.dataset.gauge);
}
$('var-search').addEventListener('input', filterVars);

async function setVar(token, text, field) {
  const value = text.trim() === '' ? NaN : Number(text);
  // Send what was typed as it stands when it is not a plain number, so that
  // the server's message says what is wrong with it.
  const body = { token, value: Number.isFinite(value) ? value : text };
  try {
    const r = await api('POST', '/api/var', body);
    field.classList.remove('bad');
    status(`token ${token} = ${fmt(r.value)}`, 'good');
  } catch (e) {
    field.classList.add('bad');
    status(e.message, 'bad');
  }
}

function showVars(values) {
  for (const tr of $('vars').tBodies[0].rows) {
    if (!tr.dataset.token) continue;
    const token = Number(tr.dataset.token);
    const v = values[String(token)];
    if (v === undefined) continue;
    tr.querySelector('.value').textContent = fmt(v);
    if (!page.editing.has(token) && typeof v === 'number') {
      const range = tr.querySelector('input[type=range]');
      if (document.activeElement !== range) range.value = v;
    }
  }
}

// ------------------------------------------------- events, systems, trace

function showEvents(list, total) {
  const ol = $('events');
  for (const e of list) {
    const li = document.createElement('li');
    li.value = e.index + 1;
    const name = e.name ? ` ${e.name}` : '';
    li.textContent = `cycle ${e.cycle}  ${e.gauge || '-'}  ${e.id} (0x${e.id.toString(16)})${name}  value ${e.value}`;
    li.dataset.id = String(e.id);
    ol.appendChild(li);
  }
  while (ol.children.length > 300) ol.removeChild(ol.firstChild);
  if (list.length) ol.scrollTop = ol.scrollHeight;
  page.events = total;
  $('event-count').textContent = `(${total})`;
}

function showSystems(block) {
  const section = $('systems-section');
  if (!block) { section.hidden = true; return; }
  section.hidden = false;
  const body = $('systems').tBodies[0];
  const keys = Object.keys(block);
  if (body.rows.length !== keys.length) {
    body.textContent = '';
    for (const k of keys) {
      const tr = body.insertRow();
      tr.insertCell().textContent = k;
      tr.insertCell().className = 'num';
    }
  }
  keys.forEach((k, i) => {
    const v = block[k];
    body.rows[i].cells[1].textContent = typeof v === 'object' ? JSON.stringify(v) : fmt(v);
  });
}

function showPlayer(state) {
  const playing = state.playing;
  $('playing').textContent = playing
    ? `playing ${playing.name.split('/').pop()}, line ${playing.line} of ${playing.lines}` : '';
  $('stop-play').disabled = !playing;
  $('play-demo').disabled = !!playing || !page.panel.demo;
  $('record').disabled = state.recording;
  $('record').classList.toggle('on', state.recording);
  $('stop-record').disabled = !state.recording;
  $('pause').classList.toggle('on', !!state.paused);
  const failures = state.play_failures || [];
  if (failures.length !== page.failuresShown) {
    page.failuresShown = failures.length;
    if (failures.length) status(failures[failures.length - 1], 'bad');
  }
}

function baseName(path) { return String(path).split('/').pop(); }

function showFeed(state) {
  const feed = state.feed;
  const playing = !!(feed && feed.playing);
  let text = '';
  if (feed && feed.live) text = `fed live by ${feed.name}` + (feed.report ? ` (${feed.report})` : '');
  else if (feed && feed.time !== null) {
    text = `flight ${baseName(feed.name)} at ${feed.time.toFixed(1)} s of ${feed.end.toFixed(1)} s` +
      (playing ? '' : ' (stopped)');
  }
  $('flight').textContent = text;
  $('play-flight').disabled = !page.panel || !page.panel.flight || !!(feed && feed.live);
  $('stop-flight').disabled = !playing || feed.live;
}

// Above the panel: the gauges that could not be placed, and those the host
// draws only in part (a background whose picture no longer has the size
// it was installed with), as the state says now.
function showWarnings() {
  const lines = [];
  for (const text of (page.panel && page.panel.warnings) || []) lines.push(`not placed: ${text}`);
  for (const text of (page.state && page.state.drawing_warnings) || []) lines.push(`not drawn whole: ${text}`);
  const w = $('warnings');
  if (w.dataset.shown === JSON.stringify(lines)) return;
  w.dataset.shown = JSON.stringify(lines);
  w.textContent = '';
  for (const text of lines) {
    const li = document.createElement('li');
    li.textContent = text;
    w.appendChild(li);
  }
  w.hidden = !lines.length;
}

function showState(s) {
  $('cycle').textContent = String(s.cycle);
  showWarnings();
  showSystems(s.systems);
  showPlayer(s);
  showFeed(s);
}

async function traceLoop() {
  for (;;) {
    // Only while the systems server is placed: its trace file is the one shown.
    if (page.panel && page.panel.systems && page.connected) {
      try {
        const t = await api('GET', '/api/trace?lines=40');
        $('trace-file').textContent = t.file + (t.exists ? '' : ' (not written yet)');
        $('trace').textContent = t.lines.join('\n');
      } catch (e) {
        $('trace').textContent = e.message;
      }
    }
    await sleep(1000);
  }
}

// ------------------------------------------------------------ the stream

function setConnected(on) {
  page.connected = on;
  $('disconnected').hidden = on;
  $('conn').textContent = on ? 'connected' : 'disconnected';
  $('conn').className = 'conn ' + (on ? 'good' : 'bad');
  document.body.dataset.connected = on ? '1' : '0';
}

async function loadPanel() {
  page.panel = await api('GET', '/api/panel');
  $('panel-name').textContent = page.panel.panel;
  showWarnings();
  $('trace-section').hidden = !page.panel.systems;
  buildVars();
  page.art = null;
  resize();
  page.art = await PanelArt.load(page.panel, page.instance);
  page.frameInstance = page.instance;
  scheduleDraw();
}

let stream = null;
function connect() {
  if (stream) stream.close();
  stream = new EventSource('/api/stream');
  stream.addEventListener('full', async (ev) => {
    page.lastMessage = Date.now();
    const s = JSON.parse(ev.data);
    if (s.instance !== page.instance || s.epoch !== page.epoch) {
      // Another server (a restart) or the panel placed afresh: start over.
      const restarted = page.instance !== '' && s.instance !== page.instance;
      page.instance = s.instance;
      page.epoch = s.epoch;
      page.state = s;
      $('events').textContent = '';
      try { await loadPanel(); } catch (e) { status(e.message, 'bad'); }
      if (restarted) status('the panel host was restarted', 'good');
    } else {
      $('events').textContent = '';
    }
    page.state = s;
    showVars(s.vars);
    showEvents(s.events, s.event_count);
    showState(s);
    setConnected(true);
    scheduleDraw();
    document.body.dataset.ready = '1';
  });
  stream.addEventListener('change', (ev) => {
    page.lastMessage = Date.now();
    if (!page.state) return;
    const c = JSON.parse(ev.data);
    const s = page.state;
    s.cycle = c.cycle;
    Object.assign(s.vars, c.vars);
    for (const k of ['systems', 'held', 'recording', 'playing', 'play_failures', 'paused', 'feed', 'drawing_warnings'])
      if (k in c) s[k] = c[k];
    if (c.drawn) {
      PanelArt.applyChange(s.drawn || (s.drawn = {}), c.drawn);
      scheduleDraw();
    }
    showVars(c.vars);
    showEvents(c.events, c.event_count);
    showState(s);
    setConnected(true);
  });
  stream.addEventListener('error', () => {
    setConnected(false);
    // A refused stream (not a lost one) is not retried by the browser.
    if (stream.readyState === EventSource.CLOSED) {
      setTimeout(async () => {
        try { await api('GET', '/api/state?events=0'); } catch (e) { /* still away */ }
        connect();
      }, 1000);
    }
  });
}

// The server sends at least one message a second; silence for longer
// means it is gone even if the connection was not closed.
setInterval(() => {
  if (page.lastMessage && Date.now() - page.lastMessage > 2500) {
    setConnected(false);
    page.lastMessage = Date.now();
    connect();
  }
}, 500);

// ---------------------------------------------------- record and replay

function showScript(text) {
  page.script = text;
  $('script').textContent = text;
  const save = $('save');
  if (save.href.startsWith('blob:')) URL.revokeObjectURL(save.href);
  save.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  save.classList.toggle('disabled', !text);
  $('replay').disabled = !text;
}

function onClick(id, fn) {
  $(id).addEventListener('click', async () => {
    try { await fn(); } catch (e) { status(e.message, 'bad'); }
  });
}

onClick('record', async () => { await api('POST', '/api/record', { action: 'start' }); status('recording', 'good'); });
onClick('stop-record', async () => {
  const r = await api('POST', '/api/record', { action: 'stop' });
  showScript(r.script);
  $('script-box').open = true;
  status('recorded ' + r.script.split('\n').filter((l) => l && l[0] !== '#').length + ' lines', 'good');
});
onClick('replay', async () => { await api('POST', '/api/play', { script: page.script }); status('replaying', 'good'); });
onClick('play-demo', async () => { await api('POST', '/api/play', { scenario: 'demo' }); status('demo flight', 'good'); });
onClick('stop-play', async () => { await api('POST', '/api/play', { action: 'stop' }); status('stopped'); });
onClick('play-script', async () => {
  const r = await api('POST', '/api/play', { script: $('script-text').value });
  status(`playing ${r.lines} lines`, 'good');
});
$('script-file').addEventListener('change', async () => {
  const f = $('script-file').files[0];
  if (f) $('script-text').value = await f.text();
});
onClick('pause', () => api('POST', '/api/cycle', { action: 'pause' }));
onClick('step', () => api('POST', '/api/cycle', { action: 'step' }));
onClick('run', () => api('POST', '/api/cycle', { action: 'run' }));
$('show-areas').addEventListener('change', draw);
$('brightness').addEventListener('input', () => {
  canvas.style.filter = Number($('brightness').value) < 1 ? `brightness(${$('brightness').value})` : '';
});
onClick('play-flight', async () => {
  const from = Number($('flight-from').value) || 0;
  await api('POST', '/api/feed', from > 0 ? { action: 'play', from } : { action: 'play' });
  status('recorded flight', 'good');
});
onClick('stop-flight', async () => { await api('POST', '/api/feed', { action: 'stop' }); status('flight stopped'); });

// ------------------------------------------------------ views and sizes

function setSide(open) {
  document.body.classList.toggle('side-folded', !open);
  $('toggle-side').setAttribute('aria-expanded', String(open));
  resize();
}
$('toggle-side').addEventListener('click', () => setSide(document.body.classList.contains('side-folded')));

function setPanelOnly(on) {
  document.body.classList.toggle('panel-only', on);
  resize();
}
$('fullscreen').addEventListener('click', async () => {
  setPanelOnly(true);
  try { await document.documentElement.requestFullscreen(); } catch (e) { /* the view fills the window anyway */ }
});
$('leave-fullscreen').addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  if (params.get('view') !== 'panel' && !page.subset) setPanelOnly(false);
  else location.search = '';
});
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement && params.get('view') !== 'panel' && !page.subset) setPanelOnly(false);
});

// A window made narrow folds the pane, which would lie over the panel.
let wasNarrow = window.innerWidth <= 900;
window.addEventListener('resize', () => {
  const narrow = window.innerWidth <= 900;
  if (narrow && !wasNarrow) document.body.classList.add('side-folded');
  wasNarrow = narrow;
});
new ResizeObserver(() => resize()).observe($('view'));
window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', resize);

// ----------------------------------------------------------------- start

// A panel box drawn at one CSS pixel per panel pixel.
function drawnAtPanelSize(only, box) {
  const c = document.createElement('canvas');
  c.width = box[2];
  c.height = box[3];
  const k = c.getContext('2d', { willReadFrequently: true });
  drawPart(k, new DOMMatrix(), box, [0, 0, box[2], box[3]], only);
  return k;
}

// The page's own tests read the picture through this.
window.livePanel = {
  page,
  // The page's own drawing, in panel pixels, of a panel box: RGBA bytes.
  pixels: (box) => Array.from(drawnAtPanelSize(null, box).getImageData(0, 0, box[2], box[3]).data),
  // A gauge drawn by the page at its own size over opaque black.
  gaugeCanvas: (id) => {
    const g = page.panel.gauges.find((x) => x.id === id);
    const c = document.createElement('canvas');
    [c.width, c.height] = g.size;
    const k = c.getContext('2d', { willReadFrequently: true });
    k.fillStyle = '#000';
    k.fillRect(0, 0, c.width, c.height);
    PanelArt.drawGauge(k, page.art.get(id), page.state.drawn[id]);
    return c;
  },
  layout: () => page.layout.map((e) => ({ ...e })),
};

(function start() {
  if (params.get('view') === 'panel' || page.subset) document.body.classList.add('panel-only');
  if (window.innerWidth <= 900) document.body.classList.add('side-folded');
  setConnected(false);
  $('conn').textContent = 'connecting';
  connect();
  traceLoop();
})();
