// The frame history: each macro's last distinct frames, kept by the server (GET /api/frames), as
// a strip of thumbnails with their run and time, oldest on the left; a click shows one full size,
// to be saved as PNG. New frames come as `frame` events, with the ids the server let go.
//
// Hooks: #frames-macro (select), #frame-strip li.frame[data-id][data-macro][data-frame][data-run]
//   (button inside; .chosen when shown), #frame-view img (full size, data-id), #frame-caption,
//   #frame-save (a download link), #frames-bound (what the history holds of its bound)
'use strict';

const frameHistory = { macros: new Map(), bound: 0, bytes: 0, chosenId: null };  // macro -> [FRAME...]

function frameUrl(frame) {
  return `/api/frames/${frame.id}.png?token=${encodeURIComponent(token)}`;
}

function frameCaption(frame) {
  return `frame ${frame.frame}, run ${frame.run === null ? '-' : frame.run}, ${seconds(frame.time_ms)}`;
}

function frameItem(frame) {
  const button = element('button', { type: 'button', title: `${frame.macro}: ${frameCaption(frame)}`,
                                     'aria-label': `show ${frame.macro} ${frameCaption(frame)}` },
    element('img', { src: frameUrl(frame), alt: '', loading: 'lazy' }),
    element('span', { text: frameCaption(frame) }));
  button.addEventListener('click', () => showFrame(frame));
  return element('li', { class: 'frame' + (frame.id === frameHistory.chosenId ? ' chosen' : ''),
                         'data-id': frame.id, 'data-macro': frame.macro, 'data-frame': frame.frame,
                         'data-run': frame.run === null ? '' : frame.run }, button);
}

function showFrame(frame) {
  frameHistory.chosenId = frame.id;
  for (const item of $('#frame-strip').children) item.classList.toggle('chosen', Number(item.dataset.id) === frame.id);
  const img = $('#frame-view img');
  img.dataset.id = frame.id;
  img.src = frameUrl(frame);
  img.alt = `${frame.macro} ${frameCaption(frame)}`;
  setText($('#frame-caption'), `${frame.macro}: ${frameCaption(frame)}`);
  const save = $('#frame-save');
  save.href = frameUrl(frame);
  save.download = `${frame.macro}-frame-${frame.frame}.png`;
  save.hidden = false;
}

function showFrameBound() {
  const size = (bytes) => bytes < 1048576 ? `${(bytes / 1024).toFixed(1)} KiB` : `${(bytes / 1048576).toFixed(1)} MiB`;
  setText($('#frames-bound'), `${size(frameHistory.bytes)} of ${size(frameHistory.bound)} kept`);
}

function showFrameStrip() {
  const macro = $('#frames-macro').value;
  const strip = $('#frame-strip');
  strip.replaceChildren(...(frameHistory.macros.get(macro) || []).map(frameItem));
  strip.scrollLeft = strip.scrollWidth;
}

function showFrameMacros() {
  const select = $('#frames-macro');
  const chosen = select.value;
  const names = [...frameHistory.macros.keys()];
  select.replaceChildren(...names.map((name) => element('option', { value: name, text: name })));
  if (names.includes(chosen)) select.value = chosen;
}

addView({
  state(all) {
    frameHistory.macros.clear();
    for (const entry of all.frames.macros) frameHistory.macros.set(entry.macro, entry.frames);
    frameHistory.bound = all.frames.bound_bytes;
    frameHistory.bytes = all.frames.bytes;
    showFrameMacros();
    showFrameStrip();
    showFrameBound();
  },
  events: {
    frame(update) {
      const dropped = new Set(update.dropped);
      for (const [macro, frames] of frameHistory.macros) {
        frameHistory.macros.set(macro, frames.filter((frame) => !dropped.has(frame.id)));
      }
      for (const item of [...$('#frame-strip').children]) {
        if (dropped.has(Number(item.dataset.id))) item.remove();
      }
      if (dropped.has(frameHistory.chosenId)) {
        // Still shown, as loaded; the server has let it go, so it can no longer be saved.
        $('#frame-save').hidden = true;
        setText($('#frame-caption'), `${$('#frame-caption').textContent} (no longer kept)`);
        frameHistory.chosenId = null;
      }
      const frame = update.frame;
      if (!frameHistory.macros.has(frame.macro)) {
        frameHistory.macros.set(frame.macro, []);
        showFrameMacros();
      }
      frameHistory.macros.get(frame.macro).push(frame);
      frameHistory.bytes = update.bytes;
      showFrameBound();
      if ($('#frames-macro').value === frame.macro) {
        const strip = $('#frame-strip');
        const atEnd = strip.scrollLeft + strip.clientWidth >= strip.scrollWidth - 2;
        strip.append(frameItem(frame));
        if (atEnd) strip.scrollLeft = strip.scrollWidth;
      }
    },
  },
});

$('#frames-macro').addEventListener('change', showFrameStrip);
