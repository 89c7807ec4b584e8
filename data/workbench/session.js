// The page's credentials, kept apart from the rest of the page. Browsers send cookies to every port of a
// host, so the session's key is in none: it comes in the address's fragment (which the browser sends to no
// server), is kept for this origin only (sessionStorage, so that a reload keeps working) and goes in the
// header X-Workbench-Key with every request. Pictures are fetched with the header and shown from a blob
// address; the event stream, which cannot carry a header, opens with a ticket that serves once.
(function () {
  'use strict';
  const stored = 'tervalo.workbench.key';
  let key = null;
  const given = /(?:^#|&)key=([0-9a-f]+)/.exec(location.hash);
  if (given) {
    key = given[1];
    try {
      sessionStorage.setItem(stored, key);
    } catch (e) {
      // Without storage the key lasts as long as the page.
    }
    // Out of the address, so that it stays in no history.
    history.replaceState(null, '', location.pathname + location.search);
  } else {
    try {
      key = sessionStorage.getItem(stored);
    } catch (e) {
      key = null;
    }
  }
  const missing = 'Ohne den Schlüssel des Arbeitsplatzes wird nichts gezeigt: öffnen Sie die Adresse, die die Sitzung beim Start nennt.';
  if (!key) {
    const w = document.getElementById('waiting');
    if (w) w.textContent = missing;
  }
  const withKey = (extra) => Object.assign({ 'X-Workbench-Key': key || '' }, extra || {});
  const get = (path) => fetch(path, { credentials: 'omit', cache: 'no-store', headers: withKey() });
  // The CSRF token of the page's POSTs comes with the key.
  const ready = key
    ? get('session').then((r) => (r.ok ? r.json() : Promise.reject(new Error('session: ' + r.status)))).then((j) => j.csrf)
    : Promise.reject(new Error(missing));
  let refused = false; // the key is missing or not the session's: asking again will not help
  ready.catch(() => {
    refused = true;
    const w = document.getElementById('waiting');
    if (w) w.textContent = missing;
  });
  const post = (path, body) =>
    ready.then((csrf) => fetch(path, { method: 'POST', credentials: 'omit', headers: withKey({ 'X-CSRF-Token': csrf }), body }));

  // An image loader of OpenLayers' image sources: the picture comes with the header.
  function loadImage(image, src) {
    const img = image.getImage();
    get(src)
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error('map: ' + r.status))))
      .then((blob) => {
        const url = URL.createObjectURL(blob);
        const done = () => URL.revokeObjectURL(url);
        img.addEventListener('load', done, { once: true });
        img.addEventListener('error', done, { once: true });
        img.src = url;
      })
      .catch(() => {
        img.src = 'data:,'; // the image source sees its error
      });
  }

  // The event stream with `listeners` by event name; `broken` is told each time it ends. It opens again
  // with a fresh ticket a second later (the browser's own reconnection would bring the used one).
  // `page` names this page to the session while its stream is open.
  function events(listeners, broken, page) {
    if (!key) return; // the page says what is missing
    function open() {
      post('ticket', new URLSearchParams(page ? { page } : {}))
        .then((r) => (r.ok ? r.json() : Promise.reject(new Error('ticket: ' + r.status))))
        .then((j) => {
          const source = new EventSource('events?ticket=' + encodeURIComponent(j.ticket));
          for (const [name, f] of Object.entries(listeners)) source.addEventListener(name, f);
          source.onerror = () => {
            source.close();
            broken();
            setTimeout(open, 1000);
          };
        })
        .catch(() => {
          if (refused) return;
          broken();
          setTimeout(open, 1000);
        });
    }
    open();
  }

  window.workbenchSession = { get, post, loadImage, events };
})();
