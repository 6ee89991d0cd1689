// draw.js - the page draws the gauges itself, as the host's renderer does.
//
// Once per gauge the page fetches its pictures (PNG, see-through black
// already transparent) and has its elements' drawing settings from
// /api/panel; each cycle the stream brings what each element shows (needle
// degrees, icon picture, slider, drum and sprite offsets, sprite rotation,
// text, hidden).  Coordinates are background pixels, a pixel's centre at
// (x + 0.5, y + 0.5); elements are drawn in order, each over the ones
// before, a hidden one with its subtree (the server sends the hidden bit
// as the host sees it, ancestors included).  Text is drawn with the font
// files the host draws with, served by the host.
'use strict';

const PanelArt = (() => {
  const scratch = document.createElement('canvas');
  const sctx = scratch.getContext('2d');
  const MAX_SHIFT = 1e5;
  const LABEL_FACE = 'DejaVu Sans';
  const LABEL_FAMILY = 'panel-label-face';
  const LABEL_MEASURE_SIZE = 512;   // pixels a label's text is measured at
  const TEXT_SUPERSAMPLE = 8;   // device pixels a pixel text is drawn at before it is shrunk

  // Pictures and faces of every placed gauge, by placement id.
  // The URLs name the server instance: a browser may keep what it fetched
  // while that server runs, and a restarted one (modules rebuilt, perhaps)
  // is asked afresh.
  async function load(panel, instance) {
    const run = `&instance=${encodeURIComponent(instance)}`;
    const art = new Map();
    const faces = new Map();   // "face|weight" -> family name registered for it
    const jobs = [];
    for (const g of panel.gauges) {
      const a = { pictures: new Map(), elements: g.drawing.elements, size: g.size, families: [], texts: [] };
      art.set(g.id, a);
      for (const p of g.drawing.pictures) {
        const url = `/api/picture.png?gauge=${encodeURIComponent(g.id)}&id=${p.id}${run}`;
        jobs.push(fetch(url).then((r) => (r.ok ? r.blob() : null))
          .then((b) => (b ? createImageBitmap(b) : null))
          .then((bitmap) => { if (bitmap) a.pictures.set(p.id, bitmap); })
          .catch(() => {}));
      }
      a.elements.forEach((e, i) => {
        if (e.kind !== 'StringElement') return;
        const key = `${e.font}|${e.weight}`;
        if (!faces.has(key)) {
          const family = `panel-face-${faces.size}`;
          faces.set(key, family);
          const url = `/api/font?face=${encodeURIComponent(e.font)}&weight=${e.weight}${run}`;
          const face = new FontFace(family, `url(${url})`);
          jobs.push(face.load().then((f) => document.fonts.add(f)).catch(() => {}));
        }
        a.families[i] = faces.get(key);
      });
    }
    // The panel's own lettering is drawn in the sans face, bold.
    labelPictures.length = 0;
    if ((panel.labels || []).length) {
      const url = `/api/font?face=${encodeURIComponent(LABEL_FACE)}&weight=700${run}`;
      const face = new FontFace(LABEL_FAMILY, `url(${url})`);
      jobs.push(face.load().then((f) => document.fonts.add(f)).catch(() => {}));
    }
    await Promise.all(jobs);
    return art;
  }

  // The panel's labels, in panel pixels: each one's ink centred on its
  // point.  Like a string element's text, each is drawn supersampled into a
  // picture of its own (kept while it and the scale stay), and its ink box
  // found in that picture's pixels, exact to a fraction of a pixel.
  const labelPictures = [];
  function drawLabels(ctx, labels) {
    (labels || []).forEach((l, i) => {
      const c = labelPictures[i] || (labelPictures[i] = {});
      const t = Math.max(TEXT_SUPERSAMPLE, deviceScale(ctx));
      const key = `${l.text}|${l.size}|${l.colour}|${l.position}|${t}`;
      if (c.key !== key) {
        c.key = key;
        c.canvas = c.canvas || document.createElement('canvas');
        const k = c.canvas.getContext('2d', { willReadFrequently: true });
        // Measured much larger still: where the ink's centre falls decides
        // on which whole pixel each glyph lands.
        const s = Math.max(t, Math.ceil(LABEL_MEASURE_SIZE / l.size));
        const font = `${l.size * s}px "${LABEL_FAMILY}"`;
        k.font = font;
        k.fontKerning = 'none';
        const m = k.measureText(l.text);
        const pad = 2 * s;   // room for ink beyond the browser's measure of it
        const w = Math.ceil(m.actualBoundingBoxLeft + m.actualBoundingBoxRight) + 2 * pad;
        const h = Math.ceil(m.actualBoundingBoxAscent + m.actualBoundingBoxDescent) + 2 * pad;
        const bx = pad + m.actualBoundingBoxLeft, by = pad + m.actualBoundingBoxAscent;
        // The ink's box about the text's origin, in panel pixels, as
        // drawn (the browser's measure of it is rounded).
        c.canvas.width = w;
        c.canvas.height = h;
        k.font = font;
        k.fontKerning = 'none';
        k.fillText(l.text, bx, by);
        const alpha = k.getImageData(0, 0, w, h).data;
        let x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            if (alpha[(y * w + x) * 4 + 3] === 0) continue;
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            if (y > y1) y1 = y;
          }
        }
        if (x1 < 0) { c.empty = true; return; }
        c.empty = false;
        const ink = [(x0 - bx) / s, (y0 - by) / s, (x1 + 1 - bx) / s, (y1 + 1 - by) / s];
        // The origin that centres the ink on the label's point, and the
        // picture, on whole panel pixels, that holds the text from there.
        const ox = l.position[0] - (ink[0] + ink[2]) / 2, oy = l.position[1] - (ink[1] + ink[3]) / 2;
        c.x = Math.floor(ox + ink[0]) - 2;
        c.y = Math.floor(oy + ink[1]) - 2;
        c.w = Math.ceil(ink[2] - ink[0]) + 5;
        c.h = Math.ceil(ink[3] - ink[1]) + 5;
        c.canvas.width = c.w * t;
        c.canvas.height = c.h * t;
        k.font = `${l.size * t}px "${LABEL_FAMILY}"`;
        k.textBaseline = 'alphabetic';
        k.textAlign = 'left';
        k.fillStyle = l.colour;
        glyphRun(k, l.text, ox - c.x, oy - c.y, t);
      }
      if (c.empty) return;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'medium';
      ctx.drawImage(c.canvas, c.x, c.y, c.w, c.h);
    });
  }

  const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(-MAX_SHIFT, Math.min(MAX_SHIFT, v)) : 0);

  // The device pixels one background pixel covers, along x.
  function deviceScale(ctx) {
    const m = ctx.getTransform();
    return Math.hypot(m.a, m.b) || 1;
  }

  // Smooth where a picture is shrunk or lands between pixels; the shrinking
  // filter averages, so that a scaled panel does not alias.
  function smoothing(ctx, shrunk) {
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = shrunk ? 'medium' : 'low';
  }

  // A strip or texture seen through its window picture: drawn into the
  // scratch canvas at the window's size (in device pixels), masked by the
  // window's see-through pixels, then placed at the window's corner.
  function throughWindow(ctx, win, at, place) {
    const k = deviceScale(ctx);
    const w = Math.max(1, Math.ceil(win.width * k)), h = Math.max(1, Math.ceil(win.height * k));
    if (scratch.width < w || scratch.height < h) {
      scratch.width = Math.max(scratch.width, w);
      scratch.height = Math.max(scratch.height, h);
    }
    sctx.setTransform(1, 0, 0, 1, 0, 0);
    sctx.globalCompositeOperation = 'source-over';
    sctx.clearRect(0, 0, w, h);
    sctx.setTransform(k, 0, 0, k, 0, 0);
    sctx.imageSmoothingEnabled = k !== 1;
    sctx.drawImage(win, 0, 0);
    sctx.globalCompositeOperation = 'source-in';
    place(sctx, k);
    sctx.globalCompositeOperation = 'source-over';
    ctx.drawImage(scratch, 0, 0, w, h, at[0], at[1], w / k, h / k);
  }

  // The host's text lands each glyph's origin on a whole pixel of the
  // picture it draws into, with no kerning; the page places its glyphs the
  // same way.  (x, y) is the text's origin in pixels of that picture; `t`
  // the device pixels a pixel of the context the glyphs are drawn in.
  function glyphRun(k, text, x, y, t) {
    k.fontKerning = 'none';
    const gy = Math.floor(y + 0.5);
    let prefix = '';
    for (const ch of text) {
      const gx = Math.floor(x + k.measureText(prefix).width / t + 0.5);
      k.fillText(ch, gx * t, gy * t);
      prefix += ch;
    }
  }

  function measure(ctx, family, text, size) {
    ctx.font = `${size}px "${family}"`;
    const m = ctx.measureText(text);
    return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent };
  }

  // A string element: its box in the back colour, the text in the fore
  // colour centred in it at the largest size that fits with a little room
  // on every side.  The text is drawn at TEXT_SUPERSAMPLE device pixels a
  // pixel or more into a picture of the box, kept while the text and the
  // scale stay, and shrunk onto the gauge: averaged that way its edges
  // are plain coverage, as the host's are, not the browser's sharpened
  // glyph images.
  function drawText(ctx, e, family, text, cache) {
    const [x, y] = e.position;
    const [w, h] = e.box;
    if (w <= 0 || h <= 0) return;
    ctx.fillStyle = e.back;
    ctx.fillRect(x, y, w, h);
    if (!text || !family) return;
    const t = Math.max(TEXT_SUPERSAMPLE, deviceScale(ctx));
    const key = `${text}|${t}|${family}`;
    if (!cache.canvas || cache.key !== key) {
      const c = cache.canvas || (cache.canvas = document.createElement('canvas'));
      c.width = Math.ceil(w * t);
      c.height = Math.ceil(h * t);
      const k = c.getContext('2d');
      k.textBaseline = 'alphabetic';
      k.textAlign = 'left';
      k.fontKerning = 'none';
      let m = measure(k, family, text, h);
      let size = h;
      const line = m.ascent + m.descent;
      if (line > 0) size = Math.min(size, h * h * 0.9 / line);
      if (m.width > 0) size = Math.min(size, h * (w - 2) / m.width);
      cache.key = key;
      cache.empty = !(size > 0.5);
      if (!cache.empty) {
        m = measure(k, family, text, size);
        k.font = `${size * t}px "${family}"`;
        k.fillStyle = e.fore;
        glyphRun(k, text, (w - m.width) / 2, h / 2 + (m.ascent - m.descent) / 2, t);
      }
    }
    if (cache.empty) return;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'medium';
    ctx.drawImage(cache.canvas, 0, 0, cache.canvas.width, cache.canvas.height, x, y,
      cache.canvas.width / t, cache.canvas.height / t);
  }

  // One gauge in background pixels of the context's current transform.
  function drawGauge(ctx, a, shown) {
    if (!a || !shown || !shown.plotted) return;
    const shrunk = deviceScale(ctx) < 0.999;
    const pic = (id) => a.pictures.get(id);
    a.elements.forEach((e, i) => {
      const s = shown.elements[i];
      if (!s || s.hidden || !e.kind) return;
      const [px, py] = e.position;
      switch (e.kind) {
        case 'StaticImage': {
          // The state names the picture a static element shows now.
          const p = pic(s.image !== undefined ? s.image : e.image);
          if (!p) return;
          if (e.depth === 0 && (p.width !== a.size[0] || p.height !== a.size[1])) return;
          smoothing(ctx, shrunk);
          ctx.drawImage(p, px, py);
          break;
        }
        case 'Icon': {
          const p = pic(s.shown);
          if (p) { smoothing(ctx, shrunk); ctx.drawImage(p, px, py); }
          break;
        }
        case 'Slider': {
          const p = pic(e.image);
          if (p) { smoothing(ctx, shrunk); ctx.drawImage(p, px + finite(s.x), py + finite(s.y)); }
          break;
        }
        case 'Needle': {
          const p = pic(e.image);
          if (!p) return;
          ctx.save();
          smoothing(ctx, shrunk);
          ctx.translate(px + 0.5, py + 0.5);
          ctx.rotate((finite(s.degrees) - 90) * Math.PI / 180);
          ctx.translate(-(e.offset[0] + 0.5), -(e.offset[1] + 0.5));
          ctx.drawImage(p, 0, 0);
          ctx.restore();
          break;
        }
        case 'MovingImage': {
          const strip = pic(e.image), win = pic(e.image + 3);
          if (!strip || !win) return;
          throughWindow(ctx, win, e.position, (c, k) => {
            c.imageSmoothingEnabled = true;
            c.imageSmoothingQuality = k < 0.999 ? 'medium' : 'low';
            c.drawImage(strip, -finite(s.x), -finite(s.y));
          });
          break;
        }
        case 'Sprite': {
          const tex = pic(e.image), win = pic(e.image + 3);
          const [tsx, tsy] = e.texture_scale;
          if (!tex || !win || !(tsx > 0) || !(tsy > 0) || !Number.isFinite(tsx) || !Number.isFinite(tsy)) return;
          throughWindow(ctx, win, e.position, (c, k) => {
            const [cx, cy] = e.offset;
            c.translate(-px, -py);
            c.translate(cx, cy);
            c.rotate(-finite(s.rotation) * Math.PI / 180);
            c.translate(-cx, -cy);
            c.translate(px + finite(s.x), py + finite(s.y));
            c.scale(1 / tsx, 1 / tsy);
            c.imageSmoothingEnabled = true;
            c.imageSmoothingQuality = tsx !== 1 || tsy !== 1 || k < 0.999 ? 'medium' : 'low';
            c.drawImage(tex, 0, 0);
          });
          break;
        }
        case 'StringElement':
          drawText(ctx, e, a.families[i], s.text, a.texts[i] || (a.texts[i] = {}));
          break;
        default: break;
      }
    });
  }

  // Applies a stream's change of what the elements show.
  function applyChange(drawn, change) {
    for (const [id, g] of Object.entries(change || {})) {
      const d = drawn[id] || (drawn[id] = { plotted: false, elements: [] });
      if ('plotted' in g) d.plotted = g.plotted;
      for (const [i, e] of Object.entries(g.elements || {})) d.elements[Number(i)] = e;
    }
  }

  return { load, drawGauge, drawLabels, applyChange };
})();
