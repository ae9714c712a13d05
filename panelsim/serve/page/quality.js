// The quality of a watched value as the server gives it (fresh, or stale since when and why;
// from a device or local): the text of a row's quality cell, and its age, which follows the
// session's clock.
'use strict';

const Quality = (() => {
  // "12 s", "3 min 20 s", "2 h 5 min".
  function age(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    if (s < 60) return `${s} s`;
    if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
    return `${Math.floor(s / 3600)} h ${Math.floor(s / 60) % 60} min`;
  }

  function isStale(quality) {
    return Boolean(quality) && quality.fresh === false;
  }

  // The cell's text at session time `nowMs`: empty for a local value, "device" for a fresh one
  // read from a device, "stale 12 s" (the age since it went stale, or since it was last read).
  function text(quality, nowMs) {
    if (!quality || quality.source === 'local') return '';
    if (!isStale(quality)) return 'device';
    const since = quality.stale_since_ms ?? quality.read_ms;
    return since === null || since === undefined || nowMs === null ? 'stale' : `stale ${age(nowMs - since)}`;
  }

  // The cell's tooltip: where the value comes from and why it is stale.
  function title(quality) {
    if (!quality || quality.source === 'local') return 'the panel\'s own memory';
    const read = quality.read_ms === null || quality.read_ms === undefined ? 'never read'
      : `last read at ${(quality.read_ms / 1000).toFixed(3)} s`;
    return isStale(quality) ? `stale: ${quality.why}; ${read}` : `read from ${quality.device}, ${read}`;
  }

  return { age, isStale, text, title };
})();
