// app.js - the live panel page.
//
// The server runs the panel; this page only shows it and passes on what the
// user does.  Frames are fetched one after another (the server holds each
// request until a newer frame than the one shown exists), the side pane is
// refreshed a few times a second, and every mouse press and release on the
// panel goes to the server, which finds the gauge and its mouse area.
'use strict';

const CURSORS = { '-1': 'default', '1': 'n-resize', '2': 's-resize', '5': 'pointer' };

const page = {
  panel: null,          // GET /api/panel
  frame: 0,             // number of the frame shown
  events: 0,            // key events listed so far
  pressed: false,       // a press went to the server and no release yet
  editing: new Set(),   // tokens whose field the user is typing in
  script: '',           // last recorded script
  failuresShown: 0,     // play failures already shown
};

const $ = (id) => document.getElementById(id);

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const text = await res.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (e) { data = null; }
  if (!res.ok) {
    const msg = data && data.error ? data.error : `${res.status} ${res.statusText}`;
    throw new Error(msg);
  }
  return data;
}

function status(text, kind) {
  const el = $('status');
  el.textContent = text;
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

async function frameLoop() {
  for (;;) {
    try {
      const res = await fetch(`/api/frame.png?after=${page.frame}`, { cache: 'no-store' });
      if (res.status === 200) {
        const n = Number(res.headers.get('X-Panel-Frame'));
        const bitmap = await createImageBitmap(await res.blob());
        if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
          canvas.width = bitmap.width;
          canvas.height = bitmap.height;
        }
        ctx.drawImage(bitmap, 0, 0);
        bitmap.close();
        page.frame = n;
        canvas.dataset.frame = String(n);
      } else if (res.status !== 204) {
        await sleep(500);
      }
    } catch (e) {
      status('no frame: ' + e.message, 'bad');
      await sleep(1000);
    }
  }
}

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// Panel pixel under a mouse event (the canvas may be shown scaled).
function panelPoint(ev) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((ev.clientX - r.left) * canvas.width / r.width);
  const y = Math.floor((ev.clientY - r.top) * canvas.height / r.height);
  return [x, y];
}

function inside(box, x, y) {
  return x >= box[0] && y >= box[1] && x < box[0] + box[2] && y < box[1] + box[3];
}

// The mouse area the host would trigger at a panel point: the topmost gauge
// under it, then that gauge's first child area containing the point.
function areaAt(x, y) {
  if (!page.panel) return null;
  const gauges = page.panel.gauges;
  for (let i = gauges.length - 1; i >= 0; i--) {
    const g = gauges[i];
    if (!inside([...g.position, ...g.panel_size], x, y)) continue;
    for (const a of g.areas) if (inside(a.panel_box, x, y)) return a;
    return null;
  }
  return null;
}

canvas.addEventListener('pointermove', (ev) => {
  const [x, y] = panelPoint(ev);
  const a = areaAt(x, y);
  canvas.style.cursor = CURSORS[String(a ? a.cursor : -1)] || 'default';
});

// Presses and releases go to the server one after another, in the order
// they happened, so that a quick click's release never overtakes its press.
let mouseChain = Promise.resolve();
function sendMouse(body) {
  const sent = mouseChain.then(() => api('POST', '/api/mouse', body));
  mouseChain = sent.catch(() => {});
  return sent;
}

canvas.addEventListener('pointerdown', async (ev) => {
  if (ev.button !== 0) return;
  ev.preventDefault();
  canvas.setPointerCapture(ev.pointerId);
  page.pressed = true;
  try {
    const r = await sendMouse({ action: 'press', panel: panelPoint(ev) });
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
window.addEventListener('blur', release);
window.addEventListener('pagehide', () => {
  if (!page.pressed) return;
  fetch('/api/mouse', { method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' },
                        body: JSON.stringify({ action: 'release' }) });
});

// --------------------------------------------------------- the variables

function buildVars() {
  const body = $('vars').tBodies[0];
  body.textContent = '';
  for (const v of page.panel.vars) {
    const tr = document.createElement('tr');
    tr.dataset.token = String(v.token);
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
    body.appendChild(tr);
  }
}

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
    const token = Number(tr.dataset.token);
    const v = values[String(token)];
    const shown = v === undefined ? 0 : v;
    tr.querySelector('.value').textContent = fmt(shown);
    if (!page.editing.has(token) && typeof shown === 'number') {
      const range = tr.querySelector('input[type=range]');
      if (document.activeElement !== range) range.value = shown;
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
    ? `playing ${playing.name}, line ${playing.line} of ${playing.lines}` : '';
  $('stop-play').disabled = !playing;
  $('play-demo').disabled = !!playing || !page.panel.demo;
  $('record').disabled = state.recording;
  $('record').classList.toggle('on', state.recording);
  $('stop-record').disabled = !state.recording;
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
  $('play-flight').disabled = !page.panel.flight || !!(feed && feed.live);
  $('stop-flight').disabled = !playing || feed.live;
}

async function stateLoop() {
  for (;;) {
    try {
      const s = await api('GET', `/api/state?events=${page.events}`);
      $('cycle').textContent = String(s.cycle);
      showVars(s.vars);
      showEvents(s.events, s.event_count);
      showSystems(s.systems);
      showPlayer(s);
      showFeed(s);
    } catch (e) {
      status('no state: ' + e.message, 'bad');
    }
    await sleep(200);
  }
}

async function traceLoop() {
  for (;;) {
    try {
      const t = await api('GET', '/api/trace?lines=40');
      $('trace-file').textContent = t.file + (t.exists ? '' : ' (not written yet)');
      $('trace').textContent = t.lines.join('\n');
    } catch (e) {
      $('trace').textContent = e.message;
    }
    await sleep(1000);
  }
}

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

$('record').addEventListener('click', async () => {
  try { await api('POST', '/api/record', { action: 'start' }); status('recording', 'good'); }
  catch (e) { status(e.message, 'bad'); }
});
$('stop-record').addEventListener('click', async () => {
  try {
    const r = await api('POST', '/api/record', { action: 'stop' });
    showScript(r.script);
    $('script-box').open = true;
    status('recorded ' + r.script.split('\n').filter((l) => l && l[0] !== '#').length + ' lines', 'good');
  } catch (e) { status(e.message, 'bad'); }
});
$('replay').addEventListener('click', async () => {
  try { await api('POST', '/api/play', { script: page.script }); status('replaying', 'good'); }
  catch (e) { status(e.message, 'bad'); }
});
$('play-demo').addEventListener('click', async () => {
  try { await api('POST', '/api/play', { scenario: 'demo' }); status('demo flight', 'good'); }
  catch (e) { status(e.message, 'bad'); }
});
$('play-flight').addEventListener('click', async () => {
  try {
    const from = Number($('flight-from').value) || 0;
    await api('POST', '/api/feed', from > 0 ? { action: 'play', from } : { action: 'play' });
    status('recorded flight', 'good');
  }
  catch (e) { status(e.message, 'bad'); }
});
$('stop-flight').addEventListener('click', async () => {
  try { await api('POST', '/api/feed', { action: 'stop' }); status('flight stopped'); }
  catch (e) { status(e.message, 'bad'); }
});
$('stop-play').addEventListener('click', async () => {
  try { await api('POST', '/api/play', { action: 'stop' }); status('stopped'); }
  catch (e) { status(e.message, 'bad'); }
});

// ----------------------------------------------------------------- start

(async function start() {
  for (;;) {
    try { page.panel = await api('GET', '/api/panel'); break; }
    catch (e) { status('waiting for the panel: ' + e.message, 'bad'); await sleep(1000); }
  }
  $('panel-name').textContent = page.panel.panel;
  canvas.width = page.panel.size[0];
  canvas.height = page.panel.size[1];
  buildVars();
  document.body.dataset.ready = '1';
  frameLoop();
  stateLoop();
  traceLoop();
})();
