// The workbench page: one more client of the session's models. It shows what the event stream says and
// sends what the user does as console lines; it keeps no state a command could miss.
(function () {
  'use strict';
  const session = window.workbenchSession;
  const $ = (id) => document.getElementById(id);
  const wb = (window.workbench = { state: null, drawn: 0, lastPoint: null, viewLines: 0 });

  function post(path, fields) {
    const body = new URLSearchParams();
    for (const [k, v] of fields) body.append(k, String(v));
    return session.post(path, body);
  }

  // ---- The splash ----
  // The start picture stays on top until the session's first view has been drawn; it covers only itself and
  // can be dragged aside meanwhile.
  const splash = $('splash-picture');
  splash.style.left = Math.floor(window.innerWidth / 2) - 170 + 'px';
  splash.style.top = Math.floor(window.innerHeight / 2) - 225 + 'px';
  splash.querySelector('[data-slot="0"]').textContent = 'Verbindung zur Sitzung …';
  splash.addEventListener('pointerdown', (e) => {
    const from = [e.clientX - splash.offsetLeft, e.clientY - splash.offsetTop];
    splash.setPointerCapture(e.pointerId);
    const move = (m) => {
      splash.style.left = m.clientX - from[0] + 'px';
      splash.style.top = m.clientY - from[1] + 'px';
    };
    splash.addEventListener('pointermove', move);
    splash.addEventListener('pointerup', () => splash.removeEventListener('pointermove', move), { once: true });
  });
  function splashGone() {
    $('splash').classList.add('gone');
  }

  // ---- The work file's coordinate system ----
  // A work file in geographic degrees (the state's "system"): positions in degrees with as many decimals as a
  // pixel needs, lengths and the scale bar in metres on the system's ellipsoid.
  const geographic = () => {
    const s = wb.state && wb.state.system;
    return s && s.geographic && s.a > 0 ? s : null;
  };
  const RAD = Math.PI / 180;
  // Metres of a degree of longitude at a latitude, on the ellipsoid (a, f).
  function metresPerDegreeEast(lat, s) {
    const e2 = s.f * (2 - s.f);
    const sin = Math.sin(lat * RAD);
    return (RAD * s.a * Math.cos(lat * RAD)) / Math.sqrt(1 - e2 * sin * sin);
  }
  // The length of the geodesic between two positions (longitude, latitude) on the ellipsoid (a, f), by
  // Vincenty's inverse formula; for the rare nearly antipodal pair that does not converge, the great circle.
  function geodesic(p, q, a, f) {
    const b = a * (1 - f);
    const L = (q[0] - p[0]) * RAD;
    const U1 = Math.atan((1 - f) * Math.tan(p[1] * RAD));
    const U2 = Math.atan((1 - f) * Math.tan(q[1] * RAD));
    const sinU1 = Math.sin(U1), cosU1 = Math.cos(U1), sinU2 = Math.sin(U2), cosU2 = Math.cos(U2);
    let lambda = L;
    for (let i = 0; i < 200; i++) {
      const sinL = Math.sin(lambda), cosL = Math.cos(lambda);
      const sinSigma = Math.hypot(cosU2 * sinL, cosU1 * sinU2 - sinU1 * cosU2 * cosL);
      if (sinSigma === 0) return 0;
      const cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
      const sigma = Math.atan2(sinSigma, cosSigma);
      const sinAlpha = (cosU1 * cosU2 * sinL) / sinSigma;
      const cos2Alpha = 1 - sinAlpha * sinAlpha;
      const cos2SigmaM = cos2Alpha !== 0 ? cosSigma - (2 * sinU1 * sinU2) / cos2Alpha : 0;
      const C = (f / 16) * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
      const before = lambda;
      lambda = L + (1 - C) * f * sinAlpha *
        (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
      if (Math.abs(lambda - before) < 1e-12) {
        const u2 = (cos2Alpha * (a * a - b * b)) / (b * b);
        const A = 1 + (u2 / 16384) * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
        const B = (u2 / 1024) * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
        const dSigma = B * sinSigma * (cos2SigmaM + (B / 4) * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
          (B / 6) * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
        return b * A * (sigma - dSigma);
      }
    }
    const h = Math.sin(((q[1] - p[1]) * RAD) / 2) ** 2 +
      Math.cos(p[1] * RAD) * Math.cos(q[1] * RAD) * Math.sin(((q[0] - p[0]) * RAD) / 2) ** 2;
    return 2 * a * Math.asin(Math.min(1, Math.sqrt(h)));
  }
  // A length between two positions as the work file measures it: in metres.
  function distance(p, q) {
    const s = geographic();
    return s ? geodesic(p, q, s.a, s.f) : Math.hypot(q[0] - p[0], q[1] - p[1]);
  }
  wb.distance = distance;
  // Decimals of a position: as many as a pixel of the plan window needs, never fewer than `least`.
  function decimalsOf(least) {
    const r = view.getResolution();
    return r > 0 ? Math.min(12, Math.max(least, Math.ceil(-Math.log10(r)))) : least;
  }
  function coordText(v) {
    return v.toFixed(decimalsOf(3));
  }

  // ---- The plan window ----
  // Its units are the work file's own; for a geographic one the scale bar takes the metres of a pixel across
  // at the position on the ellipsoid.
  const plane = new ol.proj.Projection({
    code: 'TERVALO:PLAN', units: 'm', axisOrientation: 'enu',
    getPointResolution: (resolution, point) => {
      const s = geographic();
      return s && point ? resolution * metresPerDegreeEast(point[1], s) : resolution;
    },
  });
  const source = new ol.source.ImageWMS({
    url: 'map',
    params: { LAYERS: 'plan', R: 0 },
    ratio: 1,
    projection: plane,
    imageLoadFunction: session.loadImage,
  });
  const stroke = (color, width, dash) => new ol.style.Stroke({ color, width, lineDash: dash });
  const digitised = new ol.source.Vector();
  const rubber = new ol.source.Vector();
  const bandLabels = new ol.source.Vector();
  const boxing = new ol.source.Vector();
  const overlay = new ol.source.Vector();
  const selection = new ol.source.Vector();
  // Any scale: a work file of degrees is zoomed to a few metres as one of metres is.
  const ANY_SCALE = { minResolution: 1e-10, maxResolution: 1e10 };
  const view = new ol.View({ projection: plane, center: [0, 0], resolution: 1, ...ANY_SCALE });
  const map = new ol.Map({
    target: 'map',
    layers: [
      new ol.layer.Image({ source }),
      new ol.layer.Vector({
        source: digitised,
        style: new ol.style.Style({
          stroke: stroke('#0057b8', 2),
          image: new ol.style.Circle({ radius: 4, fill: new ol.style.Fill({ color: '#0057b8' }) }),
        }),
      }),
      // The selection's look: the selected objects drawn over the plan, under the other display items.
      new ol.layer.Vector({
        source: selection,
        style: new ol.style.Style({
          stroke: stroke('#00a6d6', 4),
          image: new ol.style.Circle({ radius: 6, stroke: stroke('#00a6d6', 3) }),
        }),
      }),
      // Display items of the core: highlighted objects, display lines, markers.
      new ol.layer.Vector({
        source: overlay,
        style: (f) =>
          new ol.style.Style({
            stroke: stroke(f.get('highlight') ? '#ff8c00' : '#7b1fa2', f.get('highlight') ? 4 : 2),
            image: new ol.style.RegularShape({
              points: 4, radius: 7, radius2: 0, angle: Math.PI / 4,
              stroke: stroke('#7b1fa2', 2),
            }),
          }),
      }),
      new ol.layer.Vector({
        source: rubber,
        style: new ol.style.Style({
          stroke: stroke('#d0021b', 2, [6, 4]),
          image: new ol.style.RegularShape({ points: 4, radius: 6, radius2: 0, stroke: stroke('#d0021b', 2) }),
        }),
      }),
      // The labels of a band, in their own looks: a measured length as the pointer lengthens it.
      new ol.layer.Vector({ source: bandLabels }),
      // The box being dragged for a command that takes two corners.
      new ol.layer.Vector({
        source: boxing,
        style: new ol.style.Style({
          stroke: stroke('#d0021b', 2, [6, 4]),
          fill: new ol.style.Fill({ color: 'rgba(208, 2, 27, 0.08)' }),
        }),
      }),
    ],
    view,
    controls: ol.control.defaults.defaults({ attribution: false, rotate: false }).extend([new ol.control.ScaleLine()]),
    // Short zoom animations and no drift after a drag: the plan is drawn again as soon as the view rests.
    interactions: ol.interaction.defaults
      .defaults({ doubleClickZoom: false, altShiftDragRotate: false, pinchRotate: false, dragPan: false,
        mouseWheelZoom: false, shiftDragZoom: false })
      .extend([new ol.interaction.DragPan(), new ol.interaction.MouseWheelZoom({ duration: 0, timeout: 0 })]),
  });
  wb.map = map;
  wb.rubber = rubber;
  wb.bandLabels = bandLabels;
  wb.boxing = boxing;
  const dragPan = map.getInteractions().getArray().find((i) => i instanceof ol.interaction.DragPan);
  wb.overlay = overlay;
  wb.selection = selection;
  let overlayAsked = 0;
  function showOverlay() {
    const asked = ++overlayAsked;
    session.get('overlay')
      .then((r) => r.json())
      .then((items) => {
        // An answer overtaken by a newer question is no news.
        if (asked !== overlayAsked) return;
        overlay.clear();
        window.wbDisplayItems.add(overlay, items);
        for (const l of items.highlights)
          if (l.length > 1) overlay.addFeature(new ol.Feature({ geometry: new ol.geom.LineString(l), highlight: true }));
        selection.clear();
        const picked = [];
        for (const l of items.selected) if (l.length > 1) picked.push(new ol.Feature(new ol.geom.LineString(l)));
        for (const m of items.selectedMarkers) picked.push(new ol.Feature(new ol.geom.Point([m[0], m[1]])));
        selection.addFeatures(picked);
        document.body.dataset.selected = String(items.selectedCount);
      })
      .catch(() => {});
  }
  // The splash goes with the first picture of the session's own view, not with one of the page's blank start
  // window drawn before the session's views were known.
  function showsSessionView(image) {
    const v = wb.state && (wb.state.view.views || []).find((w) => w.number === -2);
    const size = map.getSize();
    if (!v || !size || !image || !(v.hw > 0)) return false;
    const e = image.getExtent();
    const r = Math.max((2 * v.hw) / size[0], (2 * v.hh) / size[1]);
    const c = [(e[0] + e[2]) / 2, (e[1] + e[3]) / 2];
    const near = Math.max(r, 1e-9) * 2;
    return Math.abs(c[0] - v.cx) <= near && Math.abs(c[1] - v.cy) <= near &&
      Math.abs(image.getResolution() - r) <= r * 0.01;
  }
  source.on('imageloadend', (e) => {
    wb.drawn++;
    document.body.dataset.drawn = String(wb.drawn);
    if (showsSessionView(e.image)) splashGone();
  });

  let applying = false;
  let posting = 0;
  // This page among the pages of the session: the one the user last moved the plan window in answers for its
  // extent and size (the state's "viewPage"); every other page shows the session's view fitted to its own
  // size and says nothing back, so that windows of different shapes never answer each other's fits.
  const pageId = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');
  wb.pageId = pageId;
  const answersForView = () => !!wb.state && (!wb.state.viewPage || wb.state.viewPage === pageId);
  // The command's view a refused move answered with: kept until the page has shown it, since the page may be
  // in the middle of a move when the answer comes.
  let pendingViews = null;
  let interacting = false;
  // One of the page's views is on its way at a time, and the newest the page wants told goes when it has been
  // answered: the server answers on many workers, so a fit sent before a second one could be taken after it,
  // and the session's view, and with it the page's scale, would go back to a window the page no longer has.
  // `queuedFit`: null, or whether every view asked for meanwhile was a fit.
  let queuedFit = null;
  // The view lines of the session's view as it took this page's last move or fit.
  let toldLines = -1;
  // `fit`: not the user's move but the page's fit of the session's view to its window, which only the page
  // that answers for the view sends (the session takes it from no other).
  function postView(fit) {
    if (posting > 0) {
      queuedFit = queuedFit === null ? !!fit : queuedFit && !!fit;
      return;
    }
    const size = map.getSize();
    const c = view.getCenter();
    const r = view.getResolution();
    // Before the session's views are known the page's own first window is no choice of the user's.
    if (!size || !c || !r || !wb.state) return;
    if (fit && !answersForView()) return;
    posting++;
    // The move is the page's answer to the view state it last applied: the session refuses it when a
    // command moved the view since, and answers with the command's view.
    let refused = null;
    post('view', [['cx', c[0]], ['cy', c[1]], ['hw', (r * size[0]) / 2], ['hh', (r * size[1]) / 2],
      ['width', size[0]], ['height', size[1]], ['base', wb.viewLines], ['page', pageId], ['fit', fit ? 1 : 0]])
      .then((r) => r.json())
      .then((views) => {
        if (views.taken === false) refused = views;
        else {
          wb.viewLines = Math.max(wb.viewLines, views.lines);
          toldLines = views.lines;
        }
      })
      .catch(() => {})
      .finally(() => {
        posting--;
        if (refused && (!pendingViews || refused.lines >= pendingViews.lines)) pendingViews = refused;
        if (queuedFit !== null) {
          // The view the page shows now, told on the state the answer brought.
          const next = queuedFit;
          queuedFit = null;
          postView(next);
          if (posting > 0) return;
        }
        applyNewest();
      });
  }
  function applyNewest() {
    let views = wb.state ? wb.state.view : null;
    if (pendingViews && (!views || pendingViews.lines >= views.lines)) views = pendingViews;
    if (views) applyView({ view: views });
  }
  // The view model moved (a command, or the page's own change coming back): the page follows it.
  function applyView(state) {
    const v = (state.view.views || []).find((w) => w.number === -2);
    const size = map.getSize();
    // A state older than the page's own last move is no news.
    if (!v || !size || posting > 0 || interacting || state.view.lines < wb.viewLines) return;
    wb.viewLines = state.view.lines;
    if (pendingViews && state.view.lines >= pendingViews.lines) pendingViews = null;
    const res = Math.max((2 * v.hw) / size[0], (2 * v.hh) / size[1]);
    if (!(res > 0)) return;
    const c = view.getCenter();
    const r = view.getResolution();
    const sized = v.width === size[0] && v.height === size[1];
    // The session's view as this page told it, no command's move since: the page keeps what it shows. Its
    // window may have changed size since it told it, and that view fitted to the new size would change the
    // plan's scale, by the page's own older word; the new size goes with the fit below.
    const own = state.view.lines === toldLines;
    const moved = Math.abs(c[0] - v.cx) > r * 0.5 || Math.abs(c[1] - v.cy) > r * 0.5 || Math.abs(r - res) / res > 1e-4;
    if (moved && !own) {
      applying = true;
      view.setCenter([v.cx, v.cy]);
      view.setResolution(res);
      map.renderSync();
      applying = false;
      postView(true);
    } else if (!sized || Math.abs(v.hw - (r * size[0]) / 2) > r * 0.5 || Math.abs(v.hh - (r * size[1]) / 2) > r * 0.5) {
      // A command's half extents that are not the window's shape show fitted; the page that answers for the
      // view tells the session the fit, or it keeps extents that page does not show (a refused move's answer
      // can leave it so).
      postView(true);
    }
  }
  // A window that changes its size is no move of the user's: the page that answers for the view tells the
  // session what it shows now (its extent at the same scale); any other shows the session's view fitted to
  // its new size.
  let resized = false;
  map.on('change:size', () => (resized = true));
  map.on('moveend', () => {
    if (applying) return;
    if (resized) {
      resized = false;
      if (!answersForView()) {
        if (wb.state) applyView(wb.state);
        return;
      }
      return postView(true);
    }
    postView();
  });
  map.on('movestart', () => (interacting = true));
  map.on('moveend', () => {
    interacting = false;
    if (pendingViews && posting === 0) applyNewest();
  });

  // ---- Pointing ----
  // A plan position as the session takes a click or a pointer move: with the decimals a pixel of `res` units
  // needs, never fewer than three (as the session's positionDecimals).
  function asSent(c, res) {
    const decimals = res > 0 && isFinite(res) ? Math.min(12, Math.max(3, Math.ceil(-Math.log10(res)) + 1)) : 3;
    const k = Math.pow(10, decimals);
    return [Math.round(c[0] * k) / k, Math.round(c[1] * k) / k];
  }
  function keysOf(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  }
  // Questions a position cannot answer: a click then is no answer, and says so.
  const NO_POSITION = ['yesno', 'yesnoall', 'number', 'file', 'secret', 'continue'];
  // The units of a pixel where the event happened (a detail window has its own); the session gives the
  // position as many decimals as that needs.
  function resolutionAt(e) {
    const t = e && e.target && e.target.closest ? e.target.closest('.detailmap') : null;
    for (const d of details.values()) if (t && d.map.getTargetElement() === t) return d.map.getView().getResolution();
    return view.getResolution();
  }
  function click(coordinate, button, e) {
    // A modal dialog waits: the plan takes no click until it is answered.
    if (document.body.classList.contains('modal')) return;
    const state = wb.state;
    const q = state && state.waiting === 2 ? state.question : null;
    if (q && NO_POSITION.includes(q.kind)) {
      const note = $('prompt').querySelector('.hint');
      if (note) note.textContent = 'Ein Klick in den Plan beantwortet diese Frage nicht. ' + (HINTS[q.kind] || '');
      return;
    }
    // A pick of a point that the command names other buttons' ways for (an area clicked in) is no line; a
    // line's next point names the ways of a line ("#L" first).
    if (state && state.waiting !== 1 && !(q && q.kind === 'position' && q.choices.length && q.choices[0] !== '#L')) {
      const p = asSent(coordinate, resolutionAt(e));
      if (wb.lastPoint) {
        digitised.addFeature(new ol.Feature(new ol.geom.LineString([wb.lastPoint, p])));
        wb.chainLength += distance(wb.lastPoint, p);
      }
      digitised.addFeature(new ol.Feature(new ol.geom.Point(p)));
      wb.lastPoint = p;
      drawBand();
    }
    wb.copied = coordText(coordinate[0]) + ' ' + coordText(coordinate[1]);
    post('click', [['x', coordinate[0]], ['y', coordinate[1]], ['button', button], ['keys', keysOf(e)],
      ['res', resolutionAt(e)]]);
  }
  map.on('click', (e) => {
    // The press of a box dropped with Esc is no click when it is let go.
    if (boxDropped) {
      boxDropped = false;
      return;
    }
    click(e.coordinate, 1, e.originalEvent);
  });
  const viewport = map.getViewport();
  // The right button at the prompt opens the plan window's pop-up menu when commands gave it entries
  // (DisplayMenuEntry /POPUP); without entries, and while a command runs or waits, it is the right button.
  function closePopup() {
    const had = $('popup');
    if (had) had.remove();
  }
  function showPopup(entries, x, y) {
    closePopup();
    const menu = document.createElement('ul');
    menu.id = 'popup';
    menu.setAttribute('role', 'menu');
    for (const text of entries) {
      const li = document.createElement('li');
      const label = text.split('|').join(' › ');
      if (!label || label.endsWith('-')) {
        li.className = 'sep';
      } else {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.dataset.entry = text;
        b.addEventListener('click', (e) => {
          e.stopPropagation();
          closePopup();
          post('popup', [['window', -2], ['entry', text]]).catch(() => {});
        });
        li.appendChild(b);
      }
      menu.appendChild(li);
    }
    menu.style.left = x + 'px';
    menu.style.top = y + 'px';
    document.body.appendChild(menu);
  }
  document.addEventListener('click', closePopup);
  document.addEventListener('keydown', (e) => e.key === 'Escape' && closePopup());
  viewport.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const state = wb.state;
    const at = map.getEventCoordinate(e);
    if (document.body.classList.contains('modal')) return;
    if (!state || state.waiting !== 1) return click(at, 2, e);
    session.get('popup?window=-2')
      .then((r) => (r.ok ? r.json() : []))
      .then((entries) => (entries.length ? showPopup(entries, e.clientX, e.clientY) : click(at, 2, e)))
      .catch(() => click(at, 2, e));
  });
  viewport.addEventListener('auxclick', (e) => {
    if (e.button !== 1) return;
    e.preventDefault();
    click(map.getEventCoordinate(e), 3, e);
  });
  // A box drawn with Shift while a command waits for positions gives it two corners.
  const box = new ol.interaction.DragBox({ condition: ol.events.condition.shiftKeyOnly });
  box.on('boxend', () => {
    const e = box.getGeometry().getExtent();
    const state = wb.state;
    if (!state || state.waiting === 1) return;
    const res = view.getResolution();
    post('click', [['x', e[0]], ['y', e[1]], ['button', 1], ['keys', 0], ['res', res]]).then(() =>
      post('click', [['x', e[2]], ['y', e[3]], ['button', 1], ['keys', 0], ['res', res]]));
  });
  map.addInteraction(box);
  // A command that takes the two corners of a box (the question "box"): pressing the button, dragging and
  // letting go gives them, the box following the pointer meanwhile; the session sends them with what the
  // command takes after them. Esc while dragging drops the box and breaks the command off. A press let go
  // where it began is a click, as always.
  let boxFrom = null;
  let boxDropped = false;
  function boxWanted() {
    const state = wb.state;
    return !!(state && state.waiting === 2 && state.question && state.question.kind === 'box');
  }
  function boxRing(a, b) {
    return new ol.geom.Polygon([[a, [b[0], a[1]], b, [a[0], b[1]], a]]);
  }
  function endBox() {
    boxFrom = null;
    boxing.clear();
    document.body.dataset.boxing = '';
  }
  viewport.addEventListener('pointerdown', (e) => {
    boxDropped = false;
    if (e.button !== 0 || e.shiftKey || e.ctrlKey || e.altKey || !boxWanted()) return;
    boxFrom = { at: map.getEventCoordinate(e), px: [e.clientX, e.clientY], moved: false };
    boxing.clear();
  });
  document.addEventListener('pointermove', (e) => {
    if (!boxFrom) return;
    if (Math.hypot(e.clientX - boxFrom.px[0], e.clientY - boxFrom.px[1]) > 3) boxFrom.moved = true;
    if (!boxFrom.moved) return;
    const p = map.getEventCoordinate(e);
    const ring = boxRing(boxFrom.at, p);
    const had = boxing.getFeatures();
    if (had.length) had[0].setGeometry(ring);
    else boxing.addFeature(new ol.Feature(ring));
    document.body.dataset.boxing = 'dragging';
  });
  document.addEventListener('pointerup', (e) => {
    if (!boxFrom) return;
    const from = boxFrom;
    endBox();
    // A box has two corners apart across and down: let go where it was pressed it is a click (a late move
    // on the way there makes no box), and a box without width or height is none.
    if (Math.abs(e.clientX - from.px[0]) <= 4 || Math.abs(e.clientY - from.px[1]) <= 4 || !boxWanted()) return;
    const to = map.getEventCoordinate(e);
    post('box', [['x1', from.at[0]], ['y1', from.at[1]], ['x2', to[0]], ['y2', to[1]], ['res', view.getResolution()]])
      .catch(() => {});
  });
  // Esc while a box is dragged: no box (the Esc itself goes to the session as ever, and breaks off).
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !boxFrom) return;
    endBox();
    boxDropped = true;
  }, true);
  // What follows the pointer is drawn here, without asking the session on every move: the figures the
  // session says its pointer callbacks and rubber bands draw, else a line from the last digitised point.
  const END_CHORDS = 20;
  const MAX_CHORDS = 100;
  const MIN_CHORDS = 4;
  function turned(v, a) {
    const c = Math.cos(a), s = Math.sin(a);
    return [v[0] * c - v[1] * s, v[0] * s + v[1] * c];
  }
  // The line from the first point to the pointer, and with a distance its outline: a parallel, the half
  // circle round the pointer's end, the other parallel back and the half circle round the first point.
  function lineFigure(f, p, held) {
    if (held) return [];
    const a = [f.x, f.y];
    const out = [new ol.geom.LineString([a, p])];
    const d = f.distance;
    if (!(d > 0)) return out;
    const length = Math.hypot(p[0] - a[0], p[1] - a[1]);
    const u = length > 0 ? [(p[0] - a[0]) / length, (p[1] - a[1]) / length] : [1, 0];
    let n = [-u[1] * d, u[0] * d];
    const ring = [[a[0] + n[0], a[1] + n[1]], [p[0] + n[0], p[1] + n[1]]];
    for (const c of [p, a]) {
      for (let i = 0; i < END_CHORDS; i++) {
        n = turned(n, -Math.PI / END_CHORDS);
        ring.push([c[0] + n[0], c[1] + n[1]]);
      }
      if (c === p) ring.push([a[0] + n[0], a[1] + n[1]]);
    }
    out.push(new ol.geom.LineString(ring));
    return out;
  }
  // The circle about the first point as chords: about 1.5 per square root of its length in pixels, at most
  // MAX_CHORDS.
  function circleFigure(f, p) {
    const r = Math.hypot(p[0] - f.x, p[1] - f.y);
    if (!(r > 0)) return [];
    const perPixel = view.getResolution();
    let n = MAX_CHORDS;
    if (perPixel > 0) n = Math.max(MIN_CHORDS, Math.min(MAX_CHORDS, Math.floor(1.5 * Math.sqrt((2 * Math.PI * r) / perPixel))));
    const ring = [];
    let v = [r, 0];
    for (let i = 0; i <= n; i++) {
      ring.push([f.x + v[0], f.y + v[1]]);
      v = turned(v, (2 * Math.PI) / n);
    }
    ring[n] = ring[0];
    return [new ol.geom.LineString(ring)];
  }
  function rectangleFigure(f, p) {
    return [new ol.geom.LineString([[f.x, f.y], [p[0], f.y], p, [f.x, p[1]], [f.x, f.y]])];
  }
  // The band's items, dragged from the anchor to the pointer (mode 2: only their ends at the anchor) or turned
  // about the anchor as the pointer turns about it: from the direction of the band's start point, or of the
  // pointer where the band first saw it when it has none.
  let turnFrom = null;
  function bandFigure(f, p) {
    let place;
    if (f.kind === 'rotate') {
      const key = [f.x, f.y, f.px, f.py].join(' ');
      const given = (f.px !== 0 || f.py !== 0) && (f.px !== f.x || f.py !== f.y);
      if (!turnFrom || turnFrom.key !== key)
        turnFrom = { key, from: given ? Math.atan2(f.py - f.y, f.px - f.x) : Math.atan2(p[1] - f.y, p[0] - f.x) };
      const a = Math.atan2(p[1] - f.y, p[0] - f.x) - turnFrom.from;
      place = (q) => {
        const v = turned([q[0] - f.x, q[1] - f.y], a);
        return [f.x + v[0], f.y + v[1]];
      };
    } else {
      const dx = p[0] - f.x, dy = p[1] - f.y;
      const near = Math.max(view.getResolution() || 0, 1e-6);
      const moves = (q) => f.mode !== 2 || Math.hypot(q[0] - f.x, q[1] - f.y) <= near;
      place = (q) => (moves(q) ? [q[0] + dx, q[1] + dy] : q);
    }
    const out = f.lines.filter((l) => l.length > 1).map((l) => new ol.geom.LineString(l.map(place)));
    for (const m of f.markers) out.push(new ol.geom.Point(place(m)));
    // The lines that meet a dragged point stretch: their far end stays, the point goes with the band.
    const goes = f.kind === 'rotate' ? place : (q) => [q[0] + p[0] - f.x, q[1] + p[1] - f.y];
    for (const [stays, moves] of f.stretch || []) out.push(new ol.geom.LineString([stays, goes(moves)]));
    return out;
  }
  // A band's labels as the pointer moves: their literal parts as the session gave them, and each length the
  // band lengthens as the part that stays plus its pieces from a point that stays to a dragged one, the
  // dragged end where the pointer has taken it.
  function lengthText(term, d) {
    let len = term.stays;
    // A term of a work file in degrees is a length on its ellipsoid.
    const [ga, gf] = term.geodesic || [];
    for (const [sx, sy, mx, my] of term.pieces)
      len += ga > 0 ? geodesic([sx, sy], [mx + d[0], my + d[1]], ga, gf) : Math.hypot(mx + d[0] - sx, my + d[1] - sy);
    return term.decimals >= 0 ? len.toFixed(term.decimals) : String(Number(len.toPrecision(15)));
  }
  function bandLabelFeatures(f, p) {
    if (f.kind !== 'move' || !f.labels) return [];
    const d = [p[0] - f.x, p[1] - f.y];
    return f.labels.map((l) => {
      const words = l.parts.map((part) => (typeof part === 'string' ? part : lengthText(part, d))).join('');
      const feature = new ol.Feature(new ol.geom.Point([l.x, l.y]));
      feature.setStyle(wbDisplayItems.textStyle(words, l.colour, l.size, l.angle));
      feature.set('words', words);
      return feature;
    });
  }
  // What a pointer callback drew that no figure describes: the session's own lines at the pointer's last
  // position (sent by sendMove).
  function linesFigure(f) {
    return f.lines.map((l) => new ol.geom.LineString(l));
  }
  const figures = {
    line: lineFigure, circle: circleFigure, rectangle: rectangleFigure, move: bandFigure, rotate: bandFigure,
    lines: linesFigure,
  };
  // The pointer's position for such a callback: one request at a time, and only the newest position waits.
  let moving = false;
  let nextMove = null;
  function sendMove(p, keys) {
    if (moving) {
      nextMove = [p, keys];
      return;
    }
    moving = true;
    post('move', [['x', p[0]], ['y', p[1]], ['keys', keys], ['res', view.getResolution()]]).catch(() => {}).finally(() => {
      moving = false;
      const n = nextMove;
      nextMove = null;
      const state = wb.state;
      if (n && state && state.moves && state.position === 1) sendMove(n[0], n[1]);
    });
  }
  let pointer = null;
  let held = false;
  function drawBand() {
    const state = wb.state;
    const shown = [];
    const labels = [];
    if (pointer && state && state.waiting !== 1) {
      const list = state.figures || [];
      for (const f of list) if (figures[f.kind]) shown.push(...figures[f.kind](f, pointer, held));
      for (const f of list) labels.push(...bandLabelFeatures(f, pointer));
      if (!list.length && wb.lastPoint) shown.push(new ol.geom.LineString([wb.lastPoint, pointer]));
    }
    bandLabels.clear();
    if (labels.length) bandLabels.addFeatures(labels);
    showLength(shown.length ? wb.lastPoint : null);
    const had = rubber.getFeatures();
    if (had.length === shown.length) had.forEach((f, i) => f.setGeometry(shown[i]));
    else {
      rubber.clear();
      rubber.addFeatures(shown.map((g) => new ol.Feature(g)));
    }
  }
  // The running read-out while a line follows the pointer: the last piece (from the last point given to the
  // pointer) and the whole line so far, the points clicked in this command included.
  wb.chainLength = 0;
  function showLength(from) {
    const out = $('measure');
    if (!from || !pointer) {
      out.textContent = '';
      return;
    }
    // Measured between the positions the session gets (with the decimals it gives a position), so that the
    // read-out, the command's label and its console line give one figure.
    const piece = distance(from, asSent(pointer, view.getResolution()));
    out.textContent = 'Strecke ' + piece.toFixed(3) + ' m · gesamt ' + (wb.chainLength + piece).toFixed(3) + ' m';
  }
  // The pointer's position: in degrees with the decimals a pixel needs (and the degree sign), else as the
  // work file's units with at least two.
  function positionText(p) {
    if (geographic()) {
      const n = decimalsOf(2);
      return p[0].toFixed(n) + '°  ' + p[1].toFixed(n) + '°';
    }
    const n = decimalsOf(2);
    return p[0].toFixed(n) + '  ' + p[1].toFixed(n);
  }
  map.on('pointermove', (e) => {
    $('coords').textContent = positionText(e.coordinate);
    pointer = e.coordinate;
    const o = e.originalEvent;
    held = !!(o && (o.shiftKey || o.ctrlKey || o.altKey));
    drawBand();
    const state = wb.state;
    if (state && state.moves && state.position === 1) sendMove(e.coordinate.slice(), o ? keysOf(o) : 0);
  });

  // A key of the window's accelerator table ("CONTROL 75", "SHIFT 75": the modifiers and the key's code) is
  // picked as its menu entry would be; the page's fields keep their own keys.
  function accelerator(e) {
    if (['Control', 'Shift', 'Alt', 'Meta', 'AltGraph'].includes(e.key) || !e.keyCode) return null;
    const name = [e.ctrlKey && 'CONTROL', e.shiftKey && 'SHIFT', e.altKey && 'ALT', String(e.keyCode)]
      .filter(Boolean).join(' ');
    const list = (wb.state && wb.state.menu.accelerators) || [];
    return list.find((a) => (a.window === -2 || a.window === -1) && a.key.toUpperCase() === name) || null;
  }
  document.addEventListener('keydown', (e) => {
    const t = e.target;
    const typing = t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA');
    const inDialog = t && t.closest && t.closest('#dialogs .dialog');
    if (e.key === 'Escape' && inDialog && inDialog.classList.contains('modeless')) {
      e.preventDefault();
      postDialog([['dialog', inDialog.dataset.dialog], ['close', 1]]).catch(() => {});
      return;
    }
    // While a modal dialog waits only its own keys count: Esc is its cancel, the rest of the page is shut.
    if (document.body.classList.contains('modal')) {
      if (e.key === 'Escape') {
        e.preventDefault();
        // After the dialog's answers sent before it.
        dialogPosts.then(() => post('key', [['key', 'Escape']]));
      } else if (!typing && !inDialog && (e.key === 'Enter' || /^F([1-9]|1[0-2])$/.test(e.key))) {
        e.preventDefault();
      }
      return;
    }
    const a = !typing && accelerator(e);
    if (a) {
      e.preventDefault();
      if (!(a.state & 3)) post('menu', [['kind', 7], ['window', a.window], ['entry', a.key]]);
      return;
    }
    if (e.key === 'Escape' && (!typing || t.id === 'cmd' || t.classList.contains('answer') || t.closest('#prompt') ||
        t.closest('#dialogs'))) {
      e.preventDefault();
      post('key', [['key', 'Escape']]);
    } else if (e.key === 'Enter' && !typing) {
      e.preventDefault();
      post('key', [['key', 'Enter']]);
    } else if (/^F([1-9]|1[0-2])$/.test(e.key)) {
      e.preventDefault();
      post('key', [['key', e.key]]);
    }
  });

  // A key pressed on the page outside its fields is the session's key-input event while something listens to
  // it (state "keyInput": RegisterEvent KEY_INPUT_EVENT, AddString's status texts): each key once as it goes
  // down, and Shift, Ctrl and Alt, whose holding means something, once more as they are let go. An
  // accelerator is its menu entry, not a key input.
  const MODIFIER_CODES = [16, 17, 18];
  function keyInput(e, up) {
    const state = wb.state;
    if (!state || !state.keyInput || e.repeat || !e.keyCode || e.keyCode > 255) return;
    if (document.body.classList.contains('modal')) return;
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA')) return;
    if (up ? !MODIFIER_CODES.includes(e.keyCode) : accelerator(e)) return;
    post('keyinput', [['code', e.keyCode], ['up', up ? 1 : 0]]).catch(() => {});
  }
  document.addEventListener('keydown', (e) => keyInput(e, false));
  document.addEventListener('keyup', (e) => keyInput(e, true));

  // ---- Console pane ----
  const output = $('output');
  function appendOutput(text) {
    output.textContent += text;
    if (output.textContent.length > 200000) output.textContent = output.textContent.slice(-150000);
    output.scrollTop = output.scrollHeight;
  }
  // A line of the page's own (the typed line, the note on an answer) begins on a line of its own, after a
  // question that did not end its line.
  function appendLine(text) {
    const t = output.textContent;
    appendOutput((t && !t.endsWith('\n') ? '\n' : '') + text + '\n');
  }
  const history = [];
  let back = 0;
  $('cmdform').addEventListener('submit', (e) => {
    e.preventDefault();
    const line = $('cmd').value;
    // A password asked for is neither shown in the pane nor kept in the history.
    const secret = document.body.dataset.question === 'secret';
    if (line && !secret) history.push(line);
    back = 0;
    appendLine('> ' + (secret ? '(verborgen)' : line));
    $('cmd').value = '';
    const modal = wb.state && wb.state.dialog.dialogs.find((d) => d.modal);
    const shown = modal && shownDialogs.get(modal.id);
    if (shown && shown.send && /^\s*-?\d+\s*$/.test(line) &&
        modal.controls.some((c) => c.kind === 'button' && c.number === parseInt(line, 10))) {
      shown.send(line.trim());
      return;
    }
    post('input', [['line', line]]);
  });
  $('cmd').addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    back = Math.max(0, Math.min(history.length, back + (e.key === 'ArrowUp' ? 1 : -1)));
    $('cmd').value = back ? history[history.length - back] : '';
  });

  // The page's clipboard: the user's click on the button is the gesture the browser asks for.
  $('copy').addEventListener('click', () => {
    if (wb.copied && navigator.clipboard) navigator.clipboard.writeText(wb.copied).catch(() => {});
  });
  // Copy and paste outside the page's fields (the keys or the browser's menu are the gesture): a copy takes
  // the selection's coordinates ("x y" a line, a blank line between its lines and points), or the last
  // clicked position when nothing is selected; a paste of several lines runs them as commands at the
  // prompt, one line goes into field 2 of the dialog that is answered, else into the command line.
  const inField = (t) => t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA');
  function selectionText() {
    const parts = selection.getFeatures().map((f) => {
      const g = f.getGeometry();
      const list = g.getType() === 'Point' ? [g.getCoordinates()] : g.getCoordinates();
      return list.map((q) => coordText(q[0]) + ' ' + coordText(q[1])).join('\n');
    });
    return parts.join('\n\n');
  }
  document.addEventListener('copy', (e) => {
    if (inField(e.target) || !e.clipboardData) return;
    const text = selectionText() || wb.copied;
    if (!text) return;
    e.clipboardData.setData('text/plain', text + '\n');
    e.preventDefault();
  });
  document.addEventListener('paste', (e) => {
    if (inField(e.target) || !e.clipboardData) return;
    const text = e.clipboardData.getData('text/plain').replace(/\r\n?/g, '\n').replace(/\n+$/, '');
    if (!text) return;
    e.preventDefault();
    const state = wb.state;
    if (text.includes('\n')) {
      if (!state || state.waiting !== 1) return;
      text.split('\n').reduce((p, line) => p.then(() => post('input', [['line', line]])), Promise.resolve());
      return;
    }
    const answering = state && state.dialog.answering;
    if (answering !== null && answering !== undefined && answering !== false) {
      const f = document.querySelector('#dialogs .dialog[data-dialog="' + answering + '"] input[data-field="2"]');
      if (f && !f.disabled) {
        f.value = text;
        f.focus();
      }
      return;
    }
    const cmd = $('cmd');
    cmd.value += text;
    cmd.focus();
  });

  // ---- Menus, tool bars, status line ----
  function item(label, onPick, entry) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    if (entry) {
      if (entry.check) b.classList.add('checked');
      // A check entry of a menu (check style 0x40, an enquiry layer's) says whether it is checked.
      if (entry.attribute & 0x40) {
        b.setAttribute('role', 'menuitemcheckbox');
        b.setAttribute('aria-checked', entry.check ? 'true' : 'false');
      }
      if (entry.state & 3) b.disabled = true;
      if (entry.help) b.title = entry.help;
      b.dataset.entry = entry.name;
    }
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      closeMenus();
      onPick();
    });
    return b;
  }
  function closeMenus() {
    document.querySelectorAll('.menu.open').forEach((m) => m.classList.remove('open'));
  }
  document.addEventListener('click', closeMenus);
  const pick = (kind, window, entry) => () => post('menu', [['kind', kind], ['window', window], ['entry', entry.name]]);

  // A tool bar of a window as a group of buttons; `usable` false greys them (a modeless dialog's while a
  // command runs).
  function toolbarGroup(tb, usable) {
    const group = document.createElement('div');
    group.className = 'toolbar';
    group.dataset.kind = String(tb.kind);
    group.dataset.window = String(tb.window);
    for (const e of tb.entries) {
      if (!e.name) {
        const s = document.createElement('span');
        s.className = 'sep';
        group.appendChild(s);
        continue;
      }
      const b = item(e.name, pick(tb.kind, tb.window, e), e);
      // After "|Hilfe|" a caption names the button's help text, or its bitmap by a number: a number is no
      // text to show, the button's name is its tool tip then.
      const parts = e.caption.split('|Hilfe|');
      const after = parts.length > 1 ? parts[1].split('|')[0] : '';
      if (/^\d+$/.test(after)) b.dataset.bitmap = after;
      if (!e.help) b.title = after && !/^\d+$/.test(after) ? after : e.name;
      // A check button (style 2) says whether it is pressed.
      if (e.style & 2) b.setAttribute('aria-pressed', e.check ? 'true' : 'false');
      if (!usable) b.disabled = true;
      group.appendChild(b);
    }
    return group;
  }
  // The tool bars a command put on a window of the session other than the plan and input windows (a dialog,
  // a CreateDefaultWindow window).
  function windowToolbars(state, window) {
    return state.menu.menus.filter((m) => m.kind >= 3 && m.kind <= 5 && m.window === window && m.entries.length);
  }

  let shownMenus = '';
  function showMenus(state) {
    const all = state.menu.menus;
    const key = JSON.stringify(all) + JSON.stringify(state.menu.status);
    if (key === shownMenus) return;
    shownMenus = key;
    const bar = all.find((m) => m.kind === 1 && m.window === -2 && m.entries.length) ||
      all.find((m) => m.kind === 1 && m.entries.length);
    const menubar = $('menubar');
    menubar.textContent = '';
    if (bar) {
      const tops = new Map();
      for (const e of bar.entries) {
        const parts = e.caption.split('|');
        const top = parts[0].replace(/&/g, '');
        if (!tops.has(top)) tops.set(top, { entry: null, items: [] });
        if (parts.length === 1) tops.get(top).entry = e;
        else tops.get(top).items.push({ label: parts.slice(1).join(' › ').replace(/&/g, ''), e });
      }
      for (const [label, t] of tops) {
        const div = document.createElement('div');
        div.className = 'menu';
        if (!t.items.length && t.entry && t.entry.command) {
          div.appendChild(item(label, pick(1, bar.window, t.entry), t.entry));
        } else {
          const head = document.createElement('button');
          head.type = 'button';
          head.textContent = label;
          head.addEventListener('click', (e) => {
            e.stopPropagation();
            const open = div.classList.contains('open');
            closeMenus();
            if (!open) div.classList.add('open');
          });
          div.appendChild(head);
          const ul = document.createElement('ul');
          for (const it of t.items) {
            const li = document.createElement('li');
            if (!it.label || it.label === '-') li.className = 'sep';
            else li.appendChild(item(it.label, pick(1, bar.window, it.e), it.e));
            ul.appendChild(li);
          }
          div.appendChild(ul);
        }
        menubar.appendChild(div);
      }
    }
    const bars = $('toolbars');
    bars.textContent = '';
    // Each tool bar of the window (small, normal and big ones: the demo's own and the enquiry's) as a group
    // of its own, side by side.
    for (const tb of all.filter((m) => m.kind >= 3 && m.kind <= 5 && (m.window === -2 || m.window === -1))) {
      if (!tb.entries.length) continue;
      bars.appendChild(toolbarGroup(tb, true));
    }
    // The status line: the parts of the plan window's status bar (its entries' texts), each part's text as a
    // command last set it (io_SetMenuEntryStatus STATUSBAR, the input status).
    const parts = [];
    const sb = all.find((m) => m.kind === 6 && m.window === -2);
    if (sb) sb.entries.forEach((e, i) => (parts[i] = e.caption));
    for (const [k, v] of Object.entries(state.menu.status || {}))
      if (k.startsWith('-2/') || k.startsWith('1/')) parts[parseInt(k.split('/')[1])] = v;
    const status = $('status');
    status.textContent = '';
    parts.forEach((text, i) => {
      if (text === undefined) return;
      const part = document.createElement('span');
      part.className = 'part';
      part.dataset.part = String(i);
      part.textContent = text;
      status.appendChild(part);
    });
  }

  // ---- Dialogs ----
  // A dialog the session answers (its command waits for it) is modal: the rest of the page takes no pointer or
  // key until it is answered, and the command line types its answers. Any other shown dialog is modeless: the
  // map and the console stay usable, and its controls run their commands at the prompt.
  const shownDialogs = new Map();
  function showDialogs(state) {
    const box = $('dialogs');
    const open = new Set();
    const modal = state.dialog.dialogs.find((d) => d.modal) || null;
    document.body.classList.toggle('modal', !!modal);
    document.body.dataset.modal = modal ? String(modal.id) : '';
    // Stacked as the session keeps them (DialogStatus TOP and BOTTOM), the modal one in front of all.
    const stack = state.dialog.dialogs.map((d) => d.order).sort((a, b) => a - b);
    for (const d of state.dialog.dialogs) {
      open.add(d.id);
      // A modeless dialog's controls are live at the prompt only.
      const live = d.modal || (!modal && state.waiting === 1);
      const bars = windowToolbars(state, d.id);
      const key = JSON.stringify(d) + live + JSON.stringify(bars);
      const had = shownDialogs.get(d.id);
      const z = String(d.modal ? 5000 : 10 + stack.indexOf(d.order));
      if (had && had.key === key) {
        had.node.style.zIndex = z;
        continue;
      }
      // What the user typed and the session has not taken stays in the form drawn anew, and so does the
      // keyboard's place.
      // One entry per dialog while it is open, so that an answer that comes after the form was drawn anew
      // still reaches the form shown.
      const focused = had && had.node.contains(document.activeElement) && document.activeElement.dataset.field;
      const wasModal = had && had.modal;
      if (had) had.node.remove();
      const entry = had || { edits: new Map(), refusal: '' };
      entry.key = key;
      entry.modal = d.modal;
      const node = dialogForm(d, live, entry, bars);
      entry.node = node;
      node.style.zIndex = z;
      box.appendChild(node);
      shownDialogs.set(d.id, entry);
      const again = focused && node.querySelector('form [data-field="' + focused + '"]:not([disabled])');
      if (again) again.focus();
      else if (d.modal && !wasModal) {
        // A dialog that has just become the one answered takes the keyboard.
        const first = node.querySelector('form input:not([disabled]), form select:not([disabled]), form button:not([disabled])');
        if (first && document.activeElement !== $('cmd')) first.focus();
      }
    }
    for (const [id, had] of shownDialogs)
      if (!open.has(id)) {
        had.node.remove();
        shownDialogs.delete(id);
        cascadeSlots.delete(id);
      }
  }
  // Dialog units of the definitions' 8-point font: a quarter of the average character width (6 pixels) across,
  // an eighth of the character height (13 pixels) down.
  const DLU_X = 1.5;
  const DLU_Y = 1.625;
  const CASCADE = 24;
  // The cascade place of each shown dialog without a place of its own, kept while it is shown so that it does
  // not move when its form is drawn again.
  const cascadeSlots = new Map();
  function cascadeSlot(id) {
    if (!cascadeSlots.has(id)) {
      const used = new Set(cascadeSlots.values());
      let n = 0;
      while (used.has(n)) n++;
      cascadeSlots.set(id, n);
    }
    return cascadeSlots.get(id);
  }
  // The dialogs' posts go one after the other, so that the session reads a field's lines before those of a
  // button used after it.
  let dialogPosts = Promise.resolve();
  function postDialog(fields) {
    const p = dialogPosts.then(() => post('dialog', fields));
    dialogPosts = p.catch(() => {});
    return p;
  }
  // A dialog's answer lines: of the modal one, its answers; of a modeless one, its field lines and the control,
  // as a command of its own. A value the session refuses keeps the dialog open (the modal one's control used
  // after it is not sent) and the dialog says why (the console says it too).
  function answerDialog(d, lines, entry) {
    return postDialog([['dialog', d.id], ...lines.map((l) => ['line', l])]).then((r) => {
      if (r.status === 409 && (r.headers.get('Content-Type') || '').startsWith('application/json'))
        return r.json().then((j) => {
          entry.refusal = j.refused || '';
          const shown = entry.node && entry.node.querySelector('.refusal');
          if (shown) {
            shown.textContent = entry.refusal;
            shown.hidden = !entry.refusal;
          }
        });
      if (r.ok) entry.refusal = '';
    }).catch(() => {});
  }
  function closeDialogBox(d) {
    if (d.modal) return dialogPosts.then(() => post('key', [['key', 'Escape']]));
    return postDialog([['dialog', d.id], ['close', 1]]).catch(() => {});
  }
  // A dialog shown to close when it loses the focus closes as by its close box when the user clicks elsewhere
  // on the page or moves the keyboard out of it.
  function leaveDialogs(e) {
    const t = e.target;
    const inDialog = t && t.closest ? t.closest('#dialogs .dialog') : null;
    for (const d of (wb.state && wb.state.dialog.dialogs) || []) {
      if (!d.closesOnFocusLoss || d.modal) continue;
      if (inDialog && inDialog.dataset.dialog === String(d.id)) continue;
      closeDialogBox(d);
    }
  }
  document.addEventListener('pointerdown', leaveDialogs, true);
  document.addEventListener('focusin', leaveDialogs, true);
  // A radio button: the buttons of its group (the session says which, as it groups them) exclude each other,
  // and the dialog answers the one chosen ("<field>=1"; the session clears the others of the group).
  function radioControl(d, c, entry, form, fields) {
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'r' + d.id + '-' + c.group;
    input.checked = c.check === 1;
    input.dataset.base = String(c.check);
    fields.push({ number: c.number, changed: () => input.checked && c.check !== 1, line: () => c.number + '=1' });
    input.addEventListener('change', () => {
      for (const r of form.querySelectorAll('input[type="radio"]'))
        if (r.name === input.name) entry.edits.set(parseInt(r.dataset.field, 10), { base: r.dataset.base, value: r.checked });
    });
    return input;
  }
  // The closed box of a combo box in dialog units (a line of the definitions' font with its frame), the rows of
  // its opened list in pixels, and the rows an opened list shows at least when its control is no higher.
  const COMBO_LINE = 12;
  const COMBO_ROW = 17;
  const COMBO_ROWS = 8;
  let openCombo = null;
  function closeCombo() {
    if (openCombo) openCombo();
    openCombo = null;
  }
  // A click or the keyboard elsewhere closes an opened list, as on the desktop.
  document.addEventListener('pointerdown', (e) => {
    const t = e.target;
    if (openCombo && !(t && t.closest && t.closest('.combo.open'))) closeCombo();
  }, true);
  // A combo box: a line with the chosen entry (or, of one that takes any text, a field) and a button that opens
  // its entries under it; a pick closes the list. What is sent is the entry's number ("#i") or the text typed.
  function comboControl(d, c, answering, entry, send, fields) {
    const editable = c.combo === 'edit';
    const node = document.createElement('div');
    node.className = 'combo';
    node.dataset.control = String(c.number);
    const input = document.createElement('input');
    input.dataset.field = String(c.number);
    input.setAttribute('role', 'combobox');
    input.setAttribute('aria-expanded', 'false');
    input.readOnly = !editable;
    input.disabled = c.disabled || !answering;
    const opener = document.createElement('button');
    opener.type = 'button';
    opener.className = 'opener';
    opener.tabIndex = -1;
    opener.textContent = '▾';
    opener.title = 'Liste öffnen';
    opener.disabled = input.disabled;
    const list = document.createElement('ul');
    list.setAttribute('role', 'listbox');
    list.hidden = true;
    let chosen = c.selected;
    const textOf = (i) => (i >= 0 && i < c.entries.length ? c.entries[i] : '');
    input.value = editable ? c.value : textOf(chosen);
    // What the user chose and the session has not taken stays while the session's value is the one it was
    // chosen over.
    const base = c.selected + '|' + c.value;
    const edit = entry.edits.get(c.number);
    if (edit && edit.base === base) {
      chosen = edit.value.chosen;
      input.value = edit.value.text;
    } else {
      entry.edits.delete(c.number);
    }
    const line = () => c.number + '=' + (chosen >= 0 && input.value === textOf(chosen) ? '#' + chosen : input.value);
    fields.push({
      number: c.number,
      changed: () => (editable ? input.value !== c.value : chosen >= 0 && chosen !== c.selected),
      line,
    });
    const keep = () => entry.edits.set(c.number, { base, value: { chosen, text: input.value } });
    c.entries.forEach((text, i) => {
      const li = document.createElement('li');
      li.setAttribute('role', 'option');
      li.dataset.index = String(i);
      li.textContent = text.split('|').map((t) => t.trim()).join('\u2003');
      li.addEventListener('pointerdown', (e) => e.preventDefault());
      li.addEventListener('pointerenter', () => light(i, false));
      li.addEventListener('click', () => pick(i));
      list.appendChild(li);
    });
    let lit = -1;
    const light = (i, scroll = true) => {
      lit = Math.max(0, Math.min(c.entries.length - 1, i));
      list.querySelectorAll('li').forEach((li, k) => li.setAttribute('aria-selected', String(k === lit)));
      const li = list.children[lit];
      if (li && scroll) li.scrollIntoView({ block: 'nearest' });
    };
    const shut = () => {
      list.hidden = true;
      node.classList.remove('open');
      input.setAttribute('aria-expanded', 'false');
    };
    const open = () => {
      if (input.disabled || !c.entries.length) return;
      closeCombo();
      list.hidden = false;
      node.classList.add('open');
      input.setAttribute('aria-expanded', 'true');
      light(chosen >= 0 ? chosen : 0);
      openCombo = shut;
    };
    function pick(i) {
      chosen = i;
      input.value = textOf(i);
      closeCombo();
      keep();
      input.focus();
      // A list with a command of its own runs it once an entry is picked.
      if (c.command) send(line(), String(c.number));
    }
    const toggle = () => (list.hidden ? open() : closeCombo());
    opener.addEventListener('click', toggle);
    if (!editable) input.addEventListener('click', toggle);
    input.addEventListener('input', () => {
      chosen = c.entries.indexOf(input.value);
      keep();
    });
    if (editable && c.command) input.addEventListener('change', () => send(line(), String(c.number)));
    input.addEventListener('keydown', (e) => {
      const shown = !list.hidden;
      if ((e.key === 'ArrowDown' && e.altKey) || e.key === 'F4') {
        e.preventDefault();
        toggle();
      } else if (shown && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
        e.preventDefault();
        light(lit + (e.key === 'ArrowDown' ? 1 : -1));
      } else if (shown && e.key === 'Enter') {
        e.preventDefault();
        pick(lit);
      } else if (shown && e.key === 'Escape') {
        // The list closes; the dialog stays.
        e.preventDefault();
        e.stopPropagation();
        closeCombo();
      } else if (!shown && !editable && (e.key === 'ArrowDown' || e.key === 'ArrowUp') && c.entries.length) {
        // A closed list box steps through its entries, as on the desktop.
        e.preventDefault();
        const next = Math.max(0, Math.min(c.entries.length - 1, chosen + (e.key === 'ArrowDown' ? 1 : -1)));
        if (next !== chosen) pick(next);
      }
    });
    node.append(input, opener, list);
    return {
      node,
      input,
      // The opened list reaches as far down as the control's place in the definition, and shows a few rows
      // at least.
      dropHeight(total) {
        const rows = Math.min(c.entries.length, Math.max(COMBO_ROWS, Math.floor((total - COMBO_LINE * DLU_Y) / COMBO_ROW)));
        list.style.maxHeight = Math.max(1, rows) * COMBO_ROW + 'px';
      },
    };
  }
  function dialogForm(d, answering, entry, bars = []) {
    const node = document.createElement('div');
    node.className = 'dialog ' + (d.modal ? 'modal' : 'modeless');
    node.dataset.dialog = String(d.id);
    node.dataset.name = d.name;
    // At the definition's place; a dialog without one cascades from the top left, each below and right of the
    // one before, so that none hides another.
    let left, top;
    if (d.x || d.y) {
      left = d.x * DLU_X;
      top = d.y * DLU_Y;
    } else {
      left = top = 16 + CASCADE * (cascadeSlot(d.id) % 8);
    }
    const frame = $('mapframe');
    node.style.left = Math.max(0, Math.min(left, Math.max(0, frame.clientWidth - 120))) + 'px';
    node.style.top = Math.max(0, Math.min(top, Math.max(0, frame.clientHeight - 60))) + 'px';
    // Laid out from the definition (positions and sizes in dialog units) when it has them; else in order. A
    // window of a size without controls (CreateDefaultWindow's) is as large as it was made.
    const placed = d.width > 0 && d.height > 0 &&
      (d.controls.some((c) => c.width > 0 && c.height > 0) || !d.controls.length);
    if (placed) node.classList.add('sized');
    // The model counts a control's y upward from the dialog's bottom edge to the control's bottom edge.
    const topOf = (c) => d.height - c.y - c.height;
    const inside = (c) => c.number !== -4 && c.x < d.width && c.width > 0 && c.height > 0 && c.y >= 0 &&
      topOf(c) >= 0 && topOf(c) < d.height;
    const place = (el, c) => {
      el.classList.add('placed');
      el.style.left = c.x * DLU_X + 'px';
      el.style.top = topOf(c) * DLU_Y + 'px';
      el.style.width = c.width * DLU_X + 'px';
      el.style.height = c.height * DLU_Y + 'px';
    };
    const h = document.createElement('h2');
    h.textContent = d.title || 'Dialog ' + d.name;
    // The close box: the dialog's own cancel (its close control), as Esc in the dialog.
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.title = 'Schließen (Esc)';
    close.disabled = !answering;
    close.addEventListener('click', () => closeDialogBox(d));
    h.appendChild(close);
    node.appendChild(h);
    const refusal = document.createElement('div');
    refusal.className = 'refusal';
    refusal.setAttribute('role', 'alert');
    refusal.textContent = entry.refusal;
    refusal.hidden = !entry.refusal;
    node.appendChild(refusal);
    const form = document.createElement('form');
    if (placed) {
      form.classList.add('placed');
      form.style.width = d.width * DLU_X + 'px';
      form.style.height = d.height * DLU_Y + 'px';
    }
    // The window's own tool bars, at the top of its client area.
    if (bars.length) {
      const row = document.createElement('div');
      row.className = 'window-toolbars';
      row.setAttribute('role', 'toolbar');
      for (const tb of bars) row.appendChild(toolbarGroup(tb, answering));
      form.appendChild(row);
    }
    const fields = [];
    // A control used: the fields changed meanwhile first (the control's command may read them), then its own
    // lines.
    const send = (...own) => {
      const used = new Set(own.map((l) => parseInt(l, 10)));
      const lines = fields.filter((f) => f.changed() && !used.has(f.number)).map((f) => f.line());
      lines.push(...own);
      answerDialog(d, lines, entry);
    };
    // A button's number typed into the command line uses the button as a click does: the fields changed in
    // the form go first.
    entry.send = send;
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    for (const c of d.controls) {
      const name = 'f' + c.number;
      // A control outside the dialog (the hidden default control) is not shown.
      if (placed && !inside(c)) continue;
      if (c.kind === 'static') {
        // A group box frames the controls it holds, its text in the frame's top edge.
        const group = placed && c.class === 'GROUPBOX';
        if (!c.label && !group) continue;
        const s = document.createElement('div');
        s.className = group ? 'group' : 'static';
        if (group) {
          const legend = document.createElement('span');
          legend.textContent = c.label.replace(/&/g, '');
          s.appendChild(legend);
        } else {
          s.textContent = c.label;
        }
        if (placed) place(s, c);
        form.appendChild(s);
        continue;
      }
      if (c.kind === 'button') {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = c.label.replace(/&/g, '');
        b.title = b.textContent;
        b.dataset.field = String(c.number);
        b.disabled = c.disabled || !answering;
        b.addEventListener('click', () => send(String(c.number)));
        if (placed) {
          place(b, c);
          form.appendChild(b);
        } else {
          buttons.appendChild(b);
        }
        continue;
      }
      const label = document.createElement('label');
      label.textContent = c.label.replace(/&/g, '');
      label.htmlFor = name + '-' + d.id;
      // A combo box is a drop-down: one line high, its list opening over the controls below it.
      if (c.kind === 'list' && c.combo && c.combo !== 'simple') {
        const combo = comboControl(d, c, answering, entry, send, fields);
        combo.input.id = name + '-' + d.id;
        if (placed) {
          place(combo.node, c);
          combo.node.style.height = Math.min(c.height, COMBO_LINE) * DLU_Y + 'px';
          combo.dropHeight(c.height * DLU_Y);
          if (c.label) combo.input.setAttribute('aria-label', c.label.replace(/&/g, ''));
        } else {
          form.appendChild(label);
        }
        form.appendChild(combo.node);
        continue;
      }
      let input;
      if (c.kind === 'radio') {
        input = radioControl(d, c, entry, form, fields);
      } else if (c.kind === 'list') {
        input = document.createElement('select');
        input.size = Math.min(Math.max(c.entries.length, 2), 6);
        // A row's columns ("|" between them) side by side, each as wide as its longest cell.
        const rows = c.entries.map((text) => text.split('|').map((t) => t.trim()));
        const widths = [];
        rows.forEach((r) => r.forEach((t, k) => { widths[k] = Math.max(widths[k] || 0, t.length); }));
        c.entries.forEach((text, i) => {
          const o = document.createElement('option');
          o.value = '#' + i;
          o.textContent = rows[i].map((t, k) => t.padEnd(widths[k], '\u2007')).join('\u2003').trimEnd();
          if (i === c.selected) o.selected = true;
          input.appendChild(o);
        });
        const before = c.selected >= 0 ? '#' + c.selected : '';
        fields.push({ number: c.number, changed: () => input.value && input.value !== before, line: () => c.number + '=' + input.value });
      } else if (c.kind === 'check') {
        input = document.createElement('input');
        input.type = 'checkbox';
        input.checked = c.check === 1;
        fields.push({ number: c.number, changed: () => input.checked !== (c.check === 1), line: () => c.number + '=' + (input.checked ? 1 : 0) });
      } else {
        input = document.createElement('input');
        input.value = c.value;
        if (c.kind === 'number') input.inputMode = 'numeric';
        fields.push({ number: c.number, changed: () => input.value !== c.value, line: () => c.number + '=' + input.value });
      }
      input.id = name + '-' + d.id;
      input.dataset.field = String(c.number);
      input.disabled = c.disabled || !answering;
      // A value typed and not yet taken by the session is kept while the session's value is the one it was
      // typed over.
      const base = c.kind === 'list' ? (c.selected >= 0 ? '#' + c.selected : '') : c.kind === 'check' || c.kind === 'radio' ? String(c.check) : c.value;
      const edit = entry.edits.get(c.number);
      const checkable = c.kind === 'check' || c.kind === 'radio';
      if (edit && edit.base === base) {
        if (checkable) input.checked = edit.value;
        else input.value = edit.value;
      } else {
        entry.edits.delete(c.number);
      }
      // A radio button keeps what the user did to its whole group (radioControl).
      if (c.kind !== 'radio')
        input.addEventListener(checkable ? 'change' : 'input',
          () => entry.edits.set(c.number, { base, value: checkable ? input.checked : input.value }));
      // A check box is used at once, as its button would be, in a modeless dialog always and in the modal
      // one when it has a command of its own (the session toggles it and runs the command); a field or list
      // with a command runs it once its value is given (Enter, leaving it, a pick).
      if (c.kind === 'check' || c.kind === 'radio') {
        if (!d.modal || c.command) input.addEventListener('change', () => send(String(c.number)));
      } else if (c.command) {
        input.addEventListener('change', () => send(c.number + '=' + input.value, String(c.number)));
      }
      if (placed) {
        // A check box or radio button shows its own text beside it, in the control's place.
        if (checkable) {
          const wrap = document.createElement('label');
          wrap.className = 'checkfield';
          wrap.appendChild(input);
          wrap.appendChild(document.createTextNode(c.label.replace(/&/g, '')));
          place(wrap, c);
          form.appendChild(wrap);
          continue;
        }
        // The definition's own static texts label the fields; the control's text is its name for the reader.
        if (c.label) input.setAttribute('aria-label', c.label.replace(/&/g, ''));
        place(input, c);
        form.appendChild(input);
        continue;
      }
      form.appendChild(label);
      form.appendChild(input);
    }
    if (!placed) form.appendChild(buttons);
    form.addEventListener('submit', (e) => e.preventDefault());
    node.appendChild(form);
    return node;
  }

  // ---- Boxes and detail windows ----
  let seenBoxes = -1;
  // The information window a click showed, while the click's marks stand: it goes with them.
  let clickWindow = 0;
  function showBoxes(state) {
    const b = state.boxes;
    $('info').hidden = !b.info;
    if (b.info) {
      $('info-title').textContent = b.info.title || 'Info';
      $('info-rows').textContent = b.info.rows.join('\n');
    }
    $('busy').textContent = b.busy === null ? '' : b.busy;
    const newest = b.messages.length ? b.messages[b.messages.length - 1].serial : 0;
    // A page that opens later shows only what comes after it.
    if (seenBoxes < 0) seenBoxes = newest;
    for (const m of b.messages) {
      if (m.serial <= seenBoxes) continue;
      // The information window (the displays' window form: an identification's attributes) is a panel beside
      // the plan that the next one replaces, not a notice over it.
      if (m.window) {
        $('infowindow-title').textContent = m.title || 'Information';
        const text = $('infowindow-text');
        text.textContent = '';
        // The attribute list of ViewAttributs ("name value" a line) as a table of names and values.
        const rows = m.text.split('\n').map((l) => l.trim()).filter((l) => l);
        if (m.title === 'ViewAttributs' && rows.length) {
          const table = document.createElement('table');
          for (const r of rows) {
            const tr = table.insertRow();
            const at = r.search(/\s/);
            const th = document.createElement('th');
            th.textContent = at < 0 ? r : r.slice(0, at);
            tr.appendChild(th);
            tr.insertCell().textContent = at < 0 ? '' : r.slice(at + 1);
          }
          text.appendChild(table);
        } else {
          text.textContent = m.text.replace(/^ /gm, '');
        }
        $('infowindow').dataset.serial = String(m.serial);
        $('infowindow').hidden = false;
        continue;
      }
      const box = document.createElement('div');
      box.className = 'box';
      box.dataset.serial = String(m.serial);
      const h = document.createElement('h2');
      h.textContent = m.title || 'Info';
      const p = document.createElement('p');
      p.textContent = m.text;
      const ok = document.createElement('button');
      ok.type = 'button';
      ok.textContent = 'OK';
      ok.title = 'Die Sitzung hat mit der ersten Schaltfläche (' + m.answer + ') geantwortet';
      ok.addEventListener('click', () => box.remove());
      box.append(h, p, ok);
      $('boxes').appendChild(box);
    }
    seenBoxes = Math.max(seenBoxes, newest);
    const shownWindow = Number($('infowindow').dataset.serial || 0);
    if (state.clickWindow && state.clickWindow === shownWindow) {
      clickWindow = shownWindow;
    } else if (clickWindow && clickWindow === shownWindow && state.clickWindow !== clickWindow) {
      $('infowindow').hidden = true;
      clickWindow = 0;
    }
  }
  $('infowindow-close').addEventListener('click', () => ($('infowindow').hidden = true));
  // Paper menus without a tablet: a field of the page's panel is picked as the tablet would pick it.
  let shownPaper = '';
  function showPaper(state) {
    const key = JSON.stringify(state.paper);
    if (key === shownPaper) return;
    shownPaper = key;
    const panel = $('paper');
    panel.textContent = '';
    for (const m of state.paper) {
      const h = document.createElement('h3');
      h.textContent = 'Papiermenü ' + m.number;
      const grid = document.createElement('div');
      grid.className = 'grid';
      grid.style.gridTemplateColumns = 'repeat(' + m.columns + ', 1fr)';
      for (const f of m.fields) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = f.help || f.text;
        b.title = f.text;
        b.dataset.field = String(f.field);
        b.style.gridRow = String(f.row);
        b.style.gridColumn = String(f.column);
        b.addEventListener('click', () => post('input', [['line', '#T ' + f.x + ' ' + f.y]]));
        grid.appendChild(b);
      }
      panel.append(h, grid);
    }
  }
  // The tablet without a tablet: its whole surface, with the cursor viewport and the paper menus drawn where
  // they lie on it (its lower left corner at the bottom). A click is the puck there ("#T x y"): where a command
  // reads raw tablet positions (CursorViewport's corners) the position on the tablet, in the cursor viewport
  // the position it stands for in the view, in a menu that field.
  const SVG = 'http://www.w3.org/2000/svg';
  // The surface in the tablet's units: a digitiser of 1.2 m by 0.8 m in hundredths of a millimetre, the size
  // the tablet layout editor takes when it is given none.
  const TABLET = [120000, 80000];
  const TABLET_HEIGHT = 160;
  let shownTablet = '';
  // Where the puck was put down while the running command reads, marked until it ends.
  const tabletPicks = [];
  // The panel is open while areas lie on the tablet, or as the user opened or closed it with the status
  // line's button ("Tablett"), which keeps the side pane's room for the console otherwise.
  let tabletOpened = null;
  $('tablet-toggle').addEventListener('click', () => {
    tabletOpened = $('tablet').hidden;
    if (wb.state) showTablet(wb.state);
  });
  function showTablet(state) {
    const areas = state.tablet || [];
    if (state.waiting === 1) tabletPicks.length = 0;
    const open = tabletOpened === null ? areas.length > 0 : tabletOpened;
    const panel = $('tablet');
    panel.hidden = !open;
    $('tablet-toggle').setAttribute('aria-pressed', String(open));
    if (!open) return;
    const width = Math.max(120, Math.min(($('side').clientWidth || 300) - 12, 440));
    const key = JSON.stringify(areas) + JSON.stringify(tabletPicks) + width;
    if (key === shownTablet && panel.firstChild) return;
    shownTablet = key;
    panel.textContent = '';
    // The surface, grown to hold an area that lies beyond it.
    let x0 = 0, y0 = 0, x1 = TABLET[0], y1 = TABLET[1];
    for (const a of areas)
      for (let i = 0; i < 8; i += 2) {
        x0 = Math.min(x0, a.corners[i]); x1 = Math.max(x1, a.corners[i]);
        y0 = Math.min(y0, a.corners[i + 1]); y1 = Math.max(y1, a.corners[i + 1]);
      }
    // One scale across and down, so that the tablet keeps its shape.
    const scale = Math.min(width / (x1 - x0), TABLET_HEIGHT / (y1 - y0));
    const w = Math.round((x1 - x0) * scale), height = Math.round((y1 - y0) * scale);
    const px = (x, y) => [(x - x0) * scale, height - (y - y0) * scale];
    const h = document.createElement('h3');
    h.textContent = 'Tablett';
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('width', String(w));
    svg.setAttribute('height', String(height));
    svg.setAttribute('viewBox', '0 0 ' + w + ' ' + height);
    const surface = document.createElementNS(SVG, 'rect');
    const [sx, sy] = px(0, TABLET[1]);
    surface.setAttribute('x', String(sx));
    surface.setAttribute('y', String(sy));
    surface.setAttribute('width', String(TABLET[0] * scale));
    surface.setAttribute('height', String(TABLET[1] * scale));
    surface.setAttribute('class', 'surface');
    svg.appendChild(surface);
    // The viewport last, so that it lies over a menu it overlaps (the input layer asks it first as well).
    for (const a of areas.slice().sort((p, q) => (p.number === 1) - (q.number === 1))) {
      const c = a.corners;
      // The outline P1, P4, P2, P3.
      const ring = [[c[0], c[1]], [c[6], c[7]], [c[2], c[3]], [c[4], c[5]]].map((p) => px(p[0], p[1]).join(','));
      const poly = document.createElementNS(SVG, 'polygon');
      poly.setAttribute('points', ring.join(' '));
      poly.setAttribute('class', (a.number === 1 ? 'viewport' : 'menu') + (a.on ? '' : ' off'));
      poly.dataset.area = String(a.number);
      svg.appendChild(poly);
      // A menu's fields: its columns and rows as lines across the quadrilateral.
      const at = (u, v) => px((1 - u) * (1 - v) * c[0] + u * (1 - v) * c[6] + u * v * c[2] + (1 - u) * v * c[4],
        (1 - u) * (1 - v) * c[1] + u * (1 - v) * c[7] + u * v * c[3] + (1 - u) * v * c[5]);
      const lines = [];
      if (a.number !== 1) {
        for (let i = 1; i < a.columns; i++) lines.push([at(i / a.columns, 0), at(i / a.columns, 1)]);
        for (let j = 1; j < a.rows; j++) lines.push([at(0, j / a.rows), at(1, j / a.rows)]);
      }
      for (const [p, q] of lines) {
        const l = document.createElementNS(SVG, 'line');
        l.setAttribute('x1', String(p[0])); l.setAttribute('y1', String(p[1]));
        l.setAttribute('x2', String(q[0])); l.setAttribute('y2', String(q[1]));
        l.setAttribute('class', 'field' + (a.on ? '' : ' off'));
        svg.appendChild(l);
      }
      const t = document.createElementNS(SVG, 'text');
      const [tx, ty] = px(Math.min(c[0], c[4]), Math.max(c[3], c[5]));
      t.setAttribute('x', String(tx + 3));
      t.setAttribute('y', String(ty + 11));
      t.textContent = (a.number === 1 ? 'Cursor-Viewport' : 'Papiermenü ' + a.number) + (a.on ? '' : ' (aus)');
      svg.appendChild(t);
    }
    for (const [x, y] of tabletPicks) {
      const [mx, my] = px(x, y);
      const mark = document.createElementNS(SVG, 'path');
      mark.setAttribute('d', 'M' + (mx - 5) + ' ' + my + 'h10M' + mx + ' ' + (my - 5) + 'v10');
      mark.setAttribute('class', 'pick');
      svg.appendChild(mark);
    }
    const place = (e) => {
      const r = svg.getBoundingClientRect();
      return [x0 + (e.clientX - r.left) / scale, y0 + (height - (e.clientY - r.top)) / scale];
    };
    const note = document.createElement('div');
    note.className = 'note';
    const NOTE = 'Klick: der Stift auf dem Tablett – wo ein Befehl Tablettpositionen liest, diese Stelle; im ' +
      'Cursor-Viewport eine Position der Ansicht, wenn ein Befehl eine erwartet; in einem Papiermenü sein Feld';
    note.textContent = NOTE;
    const readout = document.createElement('span');
    readout.className = 'readout';
    svg.addEventListener('pointermove', (e) => {
      const [x, y] = place(e);
      readout.textContent = 'x ' + Math.round(x) + '  y ' + Math.round(y);
    });
    svg.addEventListener('pointerleave', () => (readout.textContent = ''));
    svg.addEventListener('click', (e) => {
      if (document.body.classList.contains('modal')) return;
      const [x, y] = place(e);
      if (wb.state && wb.state.waiting !== 1) {
        tabletPicks.push([x, y]);
        shownTablet = '';
        showTablet(wb.state);
      }
      post('input', [['line', '#T ' + x.toFixed(3) + ' ' + y.toFixed(3)]]).catch(() => {});
    });
    h.appendChild(readout);
    panel.append(h, svg, note);
  }
  // Detail windows (views -3 to -9): further map panels that follow their views.
  const details = new Map();
  // A detail window follows view `v` of the state numbered `lines`. Only a view that moved by half a pixel or
  // more is applied: the state's rounded figures of the window's own move are the view it shows already, and
  // applying them would draw its picture once more.
  function applyDetailView(d, v, lines) {
    const size = d.map.getSize();
    if (!size || !(v.hw > 0)) return;
    d.lines = Math.max(d.lines, lines);
    const dv = d.map.getView();
    const res = Math.max((2 * v.hw) / size[0], (2 * v.hh) / size[1]);
    const c = dv.getCenter();
    const r = dv.getResolution();
    if (c && r && Math.abs(c[0] - v.cx) <= r * 0.5 && Math.abs(c[1] - v.cy) <= r * 0.5 &&
        Math.abs(r - res) / res <= 1e-4)
      return;
    d.applying = true;
    dv.setCenter([v.cx, v.cy]);
    dv.setResolution(res);
    d.map.renderSync();
    d.applying = false;
  }
  wb.details = details;
  function showDetails(state) {
    const views = (state.view.views || []).filter((v) => v.number <= -3 && v.number >= -9);
    const seen = new Set();
    for (const v of views) {
      seen.add(v.number);
      let d = details.get(v.number);
      if (!d) {
        const node = document.createElement('div');
        node.className = 'detail';
        node.dataset.view = String(v.number);
        const h = document.createElement('h3');
        const target = document.createElement('div');
        target.className = 'detailmap';
        node.append(h, target);
        $('details').appendChild(node);
        const src = new ol.source.ImageWMS({ url: 'map', params: { LAYERS: 'plan', R: 0, VIEW: v.number }, ratio: 1,
          projection: plane, imageLoadFunction: session.loadImage });
        // Wheel and drag move the detail window's own view; a click is a pick, as in the plan window.
        const m = new ol.Map({ target, layers: [new ol.layer.Image({ source: src })], controls: [],
          interactions: [new ol.interaction.DragPan(), new ol.interaction.MouseWheelZoom({ duration: 0, timeout: 0 })],
          view: new ol.View({ projection: plane, center: [v.cx, v.cy], resolution: 1, ...ANY_SCALE }) });
        src.on('imageloadend', () => (node.dataset.drawn = String(Number(node.dataset.drawn || 0) + 1)));
        d = { node, map: m, source: src, title: h, moving: 0, interacting: false, lines: 0 };
        m.on('click', (e) => click(e.coordinate, 1, e.originalEvent));
        // As in the plan window: a state older than the window's own last move, or one that comes while the
        // user still drags or while its move is on its way, does not put the view back.
        m.on('movestart', () => (d.interacting = true));
        m.on('moveend', () => {
          d.interacting = false;
          const c = m.getView().getCenter();
          const r = m.getView().getResolution();
          const sz = m.getSize();
          if (d.applying || !c || !r || !sz) return;
          d.moving++;
          post('view', [['number', v.number], ['cx', c[0]], ['cy', c[1]], ['hw', (r * sz[0]) / 2],
            ['hh', (r * sz[1]) / 2], ['width', sz[0]], ['height', sz[1]], ['base', d.lines]])
            .then((r) => r.json())
            .then((views) => {
              if (views.taken !== false) d.lines = Math.max(d.lines, views.lines);
              else d.refused = views;
            })
            .catch(() => {})
            .finally(() => {
              d.moving--;
              // A command moved this view since the state the move began from: its view is shown.
              const refused = d.refused;
              d.refused = null;
              const w = refused && (refused.views || []).find((x) => x.number === v.number);
              if (w && d.moving === 0) applyDetailView(d, w, refused.lines);
            });
        });
        details.set(v.number, d);
      }
      d.title.textContent = v.title || 'Detailfenster ' + -v.number;
      // The window's size is the view's, within the side pane.
      const room = $('details').clientWidth - 10;
      const w = Math.max(140, Math.min(v.width || 217, room > 140 ? room : 600));
      const ht = Math.max(100, Math.min(v.height || 150, 600));
      // The map's own box gets the size, so that the size it sends back with a move is the view's again: set on
      // the panel, the map's border came off it at each move and the window shrank.
      const t = d.map.getTargetElement();
      if (t.style.width !== w + 'px' || t.style.height !== ht + 'px') {
        t.style.width = w + 'px';
        t.style.height = ht + 'px';
        d.node.style.width = 'auto';
        d.map.updateSize();
      }
      if (d.moving === 0 && !d.interacting && state.view.lines >= d.lines) applyDetailView(d, v, state.view.lines);
      if (state.view.changes !== d.changes) {
        d.changes = state.view.changes;
        d.source.updateParams({ LAYERS: 'plan', R: Date.now() });
      }
    }
    for (const [n, d] of details)
      if (!seen.has(n)) {
        d.map.setTarget(null);
        d.node.remove();
        details.delete(n);
      }
  }

  // ---- The event stream ----
  let lastChanges = -1;
  let lastWaiting = -1;
  let lastReads = -1;
  function onState(state) {
    const first = !wb.state;
    wb.state = state;
    if (first) {
      splash.querySelector('[data-slot="0"]').textContent = 'Die Ansicht wird gezeichnet …';
      map.updateSize();
    }
    applyView(state);
    // What is shown changed, or a command ended: the plan is drawn again.
    if (state.view.changes !== lastChanges || (state.waiting === 1 && lastWaiting !== 1)) {
      lastChanges = state.view.changes;
      source.updateParams({ LAYERS: 'plan', R: Date.now() });
      showOverlay();
    } else if (state.reads !== lastReads) {
      // The selection and the other display items change with the commands: asked again whenever the
      // console reads again, for a command may have run in between.
      showOverlay();
    }
    lastReads = state.reads;
    if (state.waiting === 1 && lastWaiting !== 1) {
      wb.lastPoint = null;
      wb.chainLength = 0;
      digitised.clear();
    }
    // The positions the running command took so far, kept by the session: a page opened anew meanwhile (a
    // reload, another window) draws them as the page that clicked them does.
    const taken = state.waiting !== 1 && state.digitised ? state.digitised : [];
    if (taken.length && !digitised.getFeatures().length) {
      wb.lastPoint = null;
      wb.chainLength = 0;
      for (const p of taken) {
        if (wb.lastPoint) {
          digitised.addFeature(new ol.Feature(new ol.geom.LineString([wb.lastPoint, p])));
          wb.chainLength += distance(wb.lastPoint, p);
        }
        digitised.addFeature(new ol.Feature(new ol.geom.Point(p)));
        wb.lastPoint = p;
      }
    }
    drawBand();
    lastWaiting = state.waiting;
    document.body.dataset.waiting = String(state.waiting);
    document.body.dataset.position = String(state.position);
    showQuestion(state);
    // While a command takes a box, dragging draws the box instead of moving the plan.
    if (dragPan) dragPan.setActive(!boxWanted());
    $('waiting').textContent = state.waiting === 1 ? 'Bereit' : state.waiting === 2 ? 'Eingabe erwartet' : 'Befehl läuft';
    showMenus(state);
    showDialogs(state);
    showBoxes(state);
    showDetails(state);
    showPaper(state);
    showTablet(state);
    doEvents(state);
  }
  // ---- Questions ----
  // What a command asks while it waits shows over the plan with controls for its kind of answer; each control
  // sends the line the console reads, so a typed answer and a click are the same. The hints say what the
  // page sends and what the core's question makes of it.
  const YES_NO = { j: 'Ja', n: 'Nein', a: 'Abbrechen' };
  const HINTS = {
    position: 'Klick links: #L, rechts: #R, Mitte: #C · Enter gibt eine leere Zeile, Esc #CON ein: beides beendet diese Positionseingabe, was der Befehl schon erfasst hat, entscheidet er',
    yesno: 'Taste j oder n · Esc bricht den Befehl ab (keine Antwort)',
    yesnoall: 'Taste j, n oder a · Esc bricht ab (wie a)',
    number: 'Enter im Feld schickt die Zahl · Esc bricht den Befehl ab',
    text: 'Enter im Feld schickt die Antwort · Esc bricht den Befehl ab',
    file: 'Doppelklick oder Enter wählt · Esc: keine Datei gewählt',
    choice: 'Klick wählt · Esc bricht den Befehl ab',
    secret: 'Die Eingabe wird nicht angezeigt · Enter im Feld schickt sie · Esc bricht den Befehl ab',
    continue: 'Enter oder „Weiter“ lässt den Befehl weiterlaufen · Esc bricht den Befehl ab',
    box: 'Maustaste drücken, ziehen und loslassen: das Rechteck · Klick links: ein Eckpunkt (#L)',
  };
  // What ending a position input does, in the asking command's words when it says so.
  function positionHint(q) {
    // The ways the command names for the buttons of its pick, else the usual ones.
    const named = q.kind === 'position' && q.choices && q.choices.length;
    const buttons = ['links', 'rechts', 'Mitte'];
    const ways = q.kind === 'box' ? HINTS.box
      : named ? q.choices.slice(0, 3).map((c, i) => 'Klick ' + buttons[i] + ': ' + c).join(', ')
      : 'Klick links: #L, rechts: #R, Mitte: #C';
    if (q.ends) return ways + ' · Enter (leere Zeile) und Esc (#CON) ' + q.ends;
    if (q.kind === 'box') return ways + ' · Enter und Esc beenden die Eingabe';
    if (named) return ways + ' · Enter gibt eine leere Zeile, Esc #CON ein: beides beendet diese Positionseingabe';
    return HINTS.position;
  }
  // What a question waits for when the command said nothing before it read.
  const UNSAID = {
    position: 'Position zeigen', box: 'Rechteck aufziehen', yesno: 'Ja oder Nein?', yesnoall: 'Ja, Nein oder Abbrechen?',
    number: 'Zahl eingeben', text: 'Text eingeben', choice: 'Eine Möglichkeit wählen', file: 'Datei wählen',
    secret: 'Kennwort eingeben', continue: 'Weiter?',
  };
  // What a question says: its words, else what it waits for, named by the command that asks.
  function questionText(q) {
    if (q.text) return q.text;
    const what = UNSAID[q.kind] || UNSAID.text;
    return q.command ? q.command + ': ' + what : what;
  }
  let shownQuestion = 0;
  let seenAnswer = null;
  function answerLine(line) {
    return post('input', [['line', line]]);
  }
  function questionButton(label, line, cls) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.answer = line;
    if (cls) b.className = cls;
    b.addEventListener('click', () => answerLine(line));
    return b;
  }
  function questionField(q, numeric) {
    const form = document.createElement('form');
    form.className = 'answer';
    const input = document.createElement('input');
    input.className = 'answer';
    if (q.kind === 'secret') input.type = 'password';
    input.name = 'answer';
    input.spellcheck = false;
    input.autocomplete = 'off';
    if (numeric) {
      input.inputMode = 'decimal';
      input.placeholder = 'Zahl';
    }
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.textContent = 'OK';
    const note = document.createElement('span');
    note.className = 'note';
    form.append(input, ok, note);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const v = input.value.trim();
      // A number field takes numbers only ("1000", "1e3", "0,5" is no number for the session), or nothing: the
      // empty line is the answer a command takes for its preset or the end.
      if (numeric && v !== '' && !/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(v)) {
        note.textContent = 'Keine Zahl';
        return;
      }
      note.textContent = '';
      answerLine(v);
    });
    return form;
  }
  // The file selection: the start folder's files first, then any folder of the session's own folders that
  // the user opens (a double click or Enter on a folder, ".." one up); a double click or Enter on a file, or
  // the path field, answers. Folders beyond the session's own the session does not list.
  function fileChooser(q) {
    const box = document.createElement('div');
    box.className = 'files';
    const where = document.createElement('div');
    where.className = 'folder';
    const list = document.createElement('select');
    list.size = 8;
    const form = questionField(q, false);
    const input = form.querySelector('input');
    input.placeholder = 'Datei wählen oder Pfad eingeben';
    function fill(folder, parent, folders, files) {
      list.textContent = '';
      where.textContent = folder || '';
      box.dataset.folder = folder || '';
      const add = (value, text, kind) => {
        const o = document.createElement('option');
        o.value = value;
        o.textContent = text;
        o.title = value;
        o.dataset.kind = kind;
        list.appendChild(o);
        return o;
      };
      if (parent) add(parent, '..', 'folder').dataset.up = '1';
      for (const f of folders) add(f, f.split('/').pop() + '/', 'folder');
      for (const f of files) add(f, f.split('/').pop(), 'file');
      list.size = Math.min(Math.max(list.options.length, 2), 8);
    }
    function open(folder) {
      return session.get('files' + (folder ? '?folder=' + encodeURIComponent(folder) : ''))
        .then((r) => (r.ok ? r.json() : Promise.reject(r.status)))
        .then((l) => fill(l.folder, l.parent, l.folders, l.files));
    }
    // What the session offered with the question: the start folder's subfolders ("…/") and files; the listing
    // asked then only adds the way up when the start folder lies below the session's top folders.
    const offered = (suffix) => q.choices.filter((c) => c.endsWith('/') === suffix);
    fill('', null, offered(true).map((c) => c.slice(0, -1)), offered(false));
    session.get('files').then((r) => (r.ok ? r.json() : null)).then((l) => {
      if (!l) return;
      where.textContent = box.dataset.folder = l.folder;
      if (l.parent && !list.querySelector('option[data-up]')) {
        const o = document.createElement('option');
        o.value = l.parent;
        o.textContent = '..';
        o.title = l.parent;
        o.dataset.kind = 'folder';
        o.dataset.up = '1';
        list.insertBefore(o, list.firstChild);
      }
    }).catch(() => {});
    const chosen = () => list.options[list.selectedIndex];
    function take() {
      const o = chosen();
      if (!o) return;
      if (o.dataset.kind === 'folder') open(o.value).catch(() => {});
      else answerLine(o.value);
    }
    list.addEventListener('change', () => chosen() && (input.value = chosen().value));
    list.addEventListener('dblclick', take);
    list.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && chosen()) {
        e.preventDefault();
        take();
      }
    });
    box.append(where, list, form, questionButton('Abbrechen', '#CON'));
    return box;
  }
  function showQuestion(state) {
    const p = $('prompt');
    const q = state.waiting === 2 && state.question && state.question.kind !== 'dialog' ? state.question : null;
    document.body.dataset.question = q ? q.kind : '';
    const cmd = $('cmd');
    const modal = state.dialog.dialogs.find((d) => d.modal);
    showHeld(state, q, modal);
    cmd.placeholder = q ? 'Antwort auf: ' + questionText(q)
      : modal ? 'Antwort an „' + (modal.title || 'Dialog ' + modal.name) + '“: Feld=Wert, Knopfnummer; leere Zeile schließt'
        : '';
    $('cmdform').classList.toggle('asked', !!q);
    // While a password is asked for, the command line hides what is typed there too.
    cmd.type = q && q.kind === 'secret' ? 'password' : 'text';
    const a = state.answered;
    if (a && seenAnswer !== null && a.serial !== seenAnswer && a.kind !== 'dialog') {
      // The line that answered: from the page's controls, the command line or the terminal alike.
      // A question without words (a command reading silently) is noted as an answer alone.
      const given = a.kind === 'secret' ? '(verborgen)' : a.line === '' ? '(leer)' : a.line;
      appendLine((a.text ? '[Antwort auf „' + a.text + '“: ' : '[Antwort: ') + given + ']');
      document.body.dataset.answered = String(a.serial);
    }
    if (seenAnswer === null || a) seenAnswer = a ? a.serial : 0;
    if (!q) {
      p.hidden = true;
      shownQuestion = 0;
      return;
    }
    if (q.serial === shownQuestion) return;
    shownQuestion = q.serial;
    p.textContent = '';
    p.dataset.kind = q.kind;
    p.dataset.serial = String(q.serial);
    const text = document.createElement('div');
    text.className = 'question';
    text.textContent = questionText(q);
    const controls = document.createElement('div');
    controls.className = 'controls';
    if (q.kind === 'yesno' || q.kind === 'yesnoall') {
      for (const k of q.kind === 'yesno' ? ['j', 'n'] : ['j', 'n', 'a'])
        controls.appendChild(questionButton(YES_NO[k] + ' (' + k + ')', k, q.empty === k ? 'default' : ''));
    } else if (q.kind === 'number') {
      controls.appendChild(questionField(q, true));
    } else if (q.kind === 'secret') {
      controls.appendChild(questionField(q, false));
    } else if (q.kind === 'continue') {
      controls.appendChild(questionButton('Weiter', '', 'default'));
    } else if (q.kind === 'file') {
      controls.appendChild(fileChooser(q));
    } else if (q.kind === 'choice') {
      for (const c of q.choices) controls.appendChild(questionButton(c, c));
      if (!q.choices.length) controls.appendChild(questionField(q, false));
    } else if (q.kind === 'text') {
      const form = questionField(q, false);
      // What the command offers (class names, say) as suggestions of the field, and a list to pick one from;
      // the field stays free for any other answer.
      if (q.choices.length) {
        const input = form.querySelector('input');
        const list = document.createElement('datalist');
        list.id = 'answer-choices-' + q.serial;
        for (const c of q.choices) {
          const o = document.createElement('option');
          o.value = c;
          list.appendChild(o);
        }
        input.setAttribute('list', list.id);
        form.appendChild(list);
        const pick = document.createElement('select');
        pick.className = 'offered';
        pick.size = Math.min(Math.max(q.choices.length, 2), 6);
        for (const c of q.choices) {
          const o = document.createElement('option');
          o.value = o.textContent = c;
          pick.appendChild(o);
        }
        pick.addEventListener('change', () => (input.value = pick.value));
        pick.addEventListener('dblclick', () => pick.value && answerLine(pick.value));
        controls.appendChild(pick);
      }
      controls.appendChild(form);
    }
    const hint = document.createElement('div');
    hint.className = 'hint';
    let h = q.kind === 'position' || q.kind === 'box' ? positionHint(q) : HINTS[q.kind] || HINTS.text;
    if (q.kind === 'text' && q.choices.length) h = 'Doppelklick in der Liste wählt · ' + h;
    if ((q.kind === 'yesno' || q.kind === 'yesnoall') && q.empty) h += ' · Enter: ' + YES_NO[q.empty];
    hint.textContent = h;
    p.append(text, controls, hint);
    p.hidden = false;
    // The pane's output is shorter by the question now: its last lines stay in sight.
    const out = $('output');
    out.scrollTop = out.scrollHeight;
    // The keyboard goes to the answer's field, unless the user is typing in the command line.
    const field = p.querySelector('input.answer, select');
    if (field && document.activeElement !== cmd) field.focus();
  }
  // A line typed into the command line that is no answer to the question or dialog that waits (a command
  // where a text is asked, a word where a yes or no is): the session does not take it; the note says a
  // question waits and offers to give the line as the answer, to break the question off (the line then runs
  // as the command it is), or to take it back.
  let shownHeld = '';
  function showHeld(state, q, modal) {
    const h = state.held;
    const note = $('held');
    const asked = q ? '„' + questionText(q) + '“' : modal ? 'den Dialog „' + (modal.title || 'Dialog ' + modal.name) + '“' : '';
    const key = h && asked ? JSON.stringify(h) + asked : '';
    if (key === shownHeld) return;
    shownHeld = key;
    note.textContent = '';
    note.hidden = !key;
    document.body.dataset.held = key ? String(h.count) : '';
    if (!key) return;
    const text = document.createElement('div');
    text.className = 'text';
    const more = h.count > 1 ? ' (und ' + (h.count - 1) + ' weitere)' : '';
    text.textContent = 'Es wartet eine Frage: ' + asked + '. „' + h.line + '“' + more +
      ' ist keine Antwort darauf: die Zeile wartet und läuft als Befehl, wenn die Frage beantwortet ist.';
    const buttons = document.createElement('div');
    buttons.className = 'controls';
    const act = (label, what, cls) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.held = what;
      if (cls) b.className = cls;
      b.addEventListener('click', () => post('held', [['do', what]]).catch(() => {}));
      buttons.appendChild(b);
    };
    if (q) act('Als Antwort senden', 'answer');
    act(modal && !q ? 'Dialog schließen, Zeile ausführen' : 'Befehl abbrechen, Zeile ausführen', 'cancel', 'default');
    act('Zeile verwerfen', 'drop');
    note.append(text, buttons);
  }
  // j, n and a answer a yes/no question from the keyboard (outside the page's fields).
  document.addEventListener('keydown', (e) => {
    const state = wb.state;
    const q = state && state.waiting === 2 ? state.question : null;
    if (!q || (q.kind !== 'yesno' && q.kind !== 'yesnoall') || inField(e.target) || e.ctrlKey || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k === 'j' || k === 'n' || (k === 'a' && q.kind === 'yesnoall')) {
      e.preventDefault();
      answerLine(k);
    }
  });

  // What scripts asked of the windows: text typed into the field that has the keyboard, a window brought to
  // the front (and given the keyboard). Each is done once; a page that opens later does none of the old ones.
  let seenEvents = null;
  let raised = 1000;
  function windowNode(n) {
    if (n === -1) return $('cmd');
    if (n === -2) return $('map');
    if (n <= -3 && n >= -9) return document.querySelector('#details .detail[data-view="' + n + '"]');
    return document.querySelector('#dialogs .dialog[data-dialog="' + n + '"]');
  }
  function doEvents(state) {
    const list = state.events || [];
    const newest = list.length ? list[list.length - 1].serial : 0;
    if (seenEvents === null) seenEvents = newest;
    for (const e of list) {
      if (e.serial <= seenEvents) continue;
      seenEvents = e.serial;
      if (e.kind === 'type') {
        let t = document.activeElement;
        if (!t || !(t.tagName === 'INPUT' || t.tagName === 'TEXTAREA')) t = $('cmd');
        const at = t.selectionStart ?? t.value.length;
        t.value = t.value.slice(0, at) + e.text + t.value.slice(t.selectionEnd ?? at);
        t.selectionStart = t.selectionEnd = at + e.text.length;
        t.dispatchEvent(new Event('input', { bubbles: true }));
        continue;
      }
      const node = windowNode(e.window);
      if (!node) continue;
      if (node.classList.contains('dialog')) node.style.zIndex = String(++raised);
      node.scrollIntoView({ block: 'nearest' });
      node.classList.add('raised');
      setTimeout(() => node.classList.remove('raised'), 1500);
      if (e.kind === 'activate') {
        const f = node.matches('input, select, textarea, button') ? node : node.querySelector('input, select, textarea, button');
        if (f) f.focus(); else { node.tabIndex = -1; node.focus(); }
      }
      document.body.dataset.raised = String(e.window);
    }
  }
  session.events({ state: (e) => onState(JSON.parse(e.data)), output: (e) => appendOutput(JSON.parse(e.data)) }, () => {
    $('waiting').textContent = 'Verbindung zur Sitzung unterbrochen';
  }, pageId);
})();
