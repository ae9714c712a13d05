// Trends: watched registers plotted over the session's time on one canvas, each with its own
// scale, drawn by this file (no library). A series starts from the server's history of the
// element (GET /api/trend: the last 10 minutes) and goes on with the `registers` events; the
// value under the cursor is read out, and the chart exports as CSV.
//
// Hooks: #trend-panel (hidden while no series), canvas#trend-canvas[data-points] (the points
// drawn), #trend-legend li.series[data-area][data-index] (button.untrend removes it),
// #trend-span (the time shown), #trend-readout (the values under the cursor), #trend-csv.
// The series are kept in the page's URL: &trend=LW:700:signed.
'use strict';

const Trends = (() => {
  const kWindowMs = 10 * 60 * 1000;  // what the server keeps
  const kMaxSeries = 8;
  const kColours = ['#0b57d0', '#b3261e', '#1e6b35', '#8a4baf', '#b06000', '#00838f', '#5b6470', '#c2185b'];
  const kAxisWidth = 64;  // each series' scale, left of the plot
  const series = [];      // {area, index, format, colour, points: [[time_ms, number]], loaded}
  let nowMs = null;       // the session's time, as the server last told it
  let cursorX = null;
  let drawPending = false;

  const panel = document.getElementById('trend-panel');
  const canvas = document.getElementById('trend-canvas');
  const legend = document.getElementById('trend-legend');
  const readout = document.getElementById('trend-readout');
  const span = document.getElementById('trend-span');

  const keyOf = (area, index) => `${area}:${index}`;
  const find = (area, index) => series.find((s) => s.area === area && s.index === Number(index));
  const labelOf = (s) => `${s.area} ${s.index}`;

  function keepInUrl() {
    const query = new URLSearchParams(location.search);
    query.delete('trend');
    for (const s of series) query.append('trend', `${s.area}:${s.index}:${s.format}`);
    history.replaceState(null, '', `${location.pathname}?${query}${location.hash}`);
  }

  function fromUrl() {
    const list = [];
    for (const text of new URLSearchParams(location.search).getAll('trend')) {
      const match = /^([^:]+):(\d+)(?::([a-z.-]+))?$/.exec(text);
      if (match) list.push({ area: match[1], index: Number(match[2]), format: match[3] || 'unsigned' });
    }
    return list;
  }

  // Drops what is older than the window, but the value at its start.
  function prune(points) {
    if (nowMs === null) return;
    let drop = 0;
    while (drop + 1 < points.length && points[drop + 1][0] <= nowMs - kWindowMs) ++drop;
    if (drop) points.splice(0, drop);
  }

  function append(s, time, number) {
    const last = s.points[s.points.length - 1];
    if (last && last[0] > time) return;  // the history already holds it
    if (last && last[1] === number) return;
    s.points.push([time, number]);
    prune(s.points);
  }

  async function load(s, area) {
    const query = `area=${encodeURIComponent(s.area)}&index=${s.index}`;
    const result = await request('GET', `/api/trend?${query}`);
    if (!result.ok) {
      s.error = errorText(result);
    } else {
      const history = result.body.samples.map(([time, value, real]) =>
        [time, Formats.plotted(s.format, { value, float: real === undefined ? null : real }, area)]);
      const lastTime = history.length ? history[history.length - 1][0] : -Infinity;
      s.points = history.concat(s.points.filter((point) => point[0] > lastTime));
      if (nowMs === null || result.body.time_ms > nowMs) nowMs = result.body.time_ms;
    }
    s.loaded = true;
    schedule();
  }

  function legendItem(s) {
    const remove = element('button', { type: 'button', class: 'untrend', text: 'Remove',
                                       'aria-label': `remove ${labelOf(s)} from the trend` });
    remove.addEventListener('click', () => removeSeries(s.area, s.index));
    return element('li', { class: 'series', 'data-area': s.area, 'data-index': s.index },
      element('span', { class: 'swatch', style: `background: ${s.colour}` }),
      ` ${labelOf(s)} (${Formats.label(s.format, areas.get(s.area))}) `,
      element('span', { class: 'last' }), ' ', element('span', { class: 'error' }), ' ', remove);
  }

  function add(area, index, format) {
    const info = areas.get(area);
    if (!info || find(area, index) || series.length >= kMaxSeries) return false;
    const used = new Set(series.map((s) => s.colour));
    const s = { area, index: Number(index), format, colour: kColours.find((c) => !used.has(c)) || kColours[0],
                points: [], loaded: false, error: '' };
    series.push(s);
    s.item = legendItem(s);
    legend.append(s.item);
    panel.hidden = false;
    keepInUrl();
    load(s, info);
    schedule();
    return true;
  }

  function removeSeries(area, index) {
    const s = find(area, index);
    if (!s) return;
    series.splice(series.indexOf(s), 1);
    s.item.remove();
    panel.hidden = series.length === 0;
    keepInUrl();
    schedule();
    document.dispatchEvent(new CustomEvent('trendschanged'));
  }

  function toggle(area, index, format) {
    if (find(area, index)) removeSeries(area, index);
    else add(area, index, format);
    document.dispatchEvent(new CustomEvent('trendschanged'));
  }

  // A `registers` event's change of `area` at session time `time`.
  function onValues(area, values, time) {
    if (time !== undefined && (nowMs === null || time > nowMs)) nowMs = time;
    const info = areas.get(area);
    let changed = false;
    for (const value of values) {
      const s = find(area, value.index);
      if (!s || !info) continue;
      append(s, time ?? nowMs ?? 0, Formats.plotted(s.format, value, info));
      changed = true;
    }
    if (changed) schedule();
  }

  function onClock(time) {
    if (nowMs === null || time > nowMs) nowMs = time;
    if (series.length) schedule();
  }

  // After a (re)connect: the series of the URL, loaded afresh.
  function restore() {
    const wanted = series.length ? series.map((s) => ({ area: s.area, index: s.index, format: s.format })) : fromUrl();
    for (const s of [...series]) {
      series.splice(series.indexOf(s), 1);
      s.item.remove();
    }
    for (const s of wanted) add(s.area, s.index, s.format);
    panel.hidden = series.length === 0;
    document.dispatchEvent(new CustomEvent('trendschanged'));
  }

  // The value of `s` at `time`: the last sample at or before it (values hold until they change).
  function valueAt(s, time) {
    let value = null;
    for (const [t, v] of s.points) {
      if (t > time) break;
      value = v;
    }
    return value;
  }

  // At most kDrawEveryMs apart: values and the clock may come at the screen's frame rate.
  const kDrawEveryMs = 100;
  let drawnAt = -Infinity;
  function schedule() {
    if (drawPending) return;
    drawPending = true;
    const wait = drawnAt + kDrawEveryMs - performance.now();
    if (wait > 0) setTimeout(() => requestAnimationFrame(draw), wait);
    else requestAnimationFrame(draw);
  }

  function shownSpan() {
    return Number(span.value) || kWindowMs;
  }

  function numberText(v) {
    if (v === null || v === undefined) return '';
    return Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(6)));
  }

  function draw() {
    drawPending = false;
    drawnAt = performance.now();
    if (panel.hidden) return;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const left = 8 + kAxisWidth * series.length;
    const right = width - 8;
    const top = 8;
    const bottom = height - 20;
    // The last span of the session, or its first while it is younger.
    const now = nowMs ?? 0;
    const start = Math.max(0, now - shownSpan());
    const end = start + shownSpan();
    const x = (t) => left + ((t - start) / (end - start)) * (right - left);

    g.font = '11px ui-monospace, monospace';
    g.strokeStyle = '#d5d9df';
    g.fillStyle = '#5b6470';
    g.lineWidth = 1;
    g.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);
    for (let i = 0; i <= 5; ++i) {
      const t = start + ((end - start) * i) / 5;
      const px = Math.round(x(t)) + 0.5;
      g.beginPath();
      g.moveTo(px, top);
      g.lineTo(px, bottom);
      g.stroke();
      g.textAlign = i === 0 ? 'left' : i === 5 ? 'right' : 'center';
      g.fillText(`${(t / 1000).toFixed(1)} s`, px, height - 6);
    }

    let drawn = 0;
    series.forEach((s, k) => {
      const visible = [];
      for (let i = 0; i < s.points.length; ++i) {
        const next = s.points[i + 1];
        if (next && next[0] <= start) continue;  // before the window, and not its start value
        if (s.points[i][0] > end) break;
        if (s.points[i][1] !== null) visible.push(s.points[i]);
      }
      let low = Math.min(...visible.map((p) => p[1]));
      let high = Math.max(...visible.map((p) => p[1]));
      if (!visible.length) { low = 0; high = 1; }
      if (low === high) { low -= 1; high += 1; }
      const y = (v) => bottom - ((v - low) / (high - low)) * (bottom - top);
      // Its scale: the top and the bottom value, in its colour, in its own column.
      g.fillStyle = s.colour;
      g.textAlign = 'right';
      const axis = 8 + kAxisWidth * (k + 1) - 6;
      g.fillText(numberText(high), axis, top + 10);
      g.fillText(numberText(low), axis, bottom);
      g.fillText(labelOf(s), axis, (top + bottom) / 2);
      g.strokeStyle = s.colour;
      g.lineWidth = 2;
      g.beginPath();
      visible.forEach(([t, v], i) => {
        const px = Math.max(left, x(t));
        if (i === 0) g.moveTo(px, y(v));
        else {
          g.lineTo(px, y(visible[i - 1][1]));
          g.lineTo(px, y(v));
        }
      });
      if (visible.length) g.lineTo(Math.max(left, x(now)), y(visible[visible.length - 1][1]));
      g.stroke();
      for (const [t, v] of visible) {
        if (t < start) continue;
        g.fillRect(x(t) - 2, y(v) - 2, 4, 4);
        ++drawn;
      }
      const last = s.points.length ? s.points[s.points.length - 1][1] : null;
      setText(s.item.querySelector('.last'), last === null ? '' : `= ${numberText(last)}`);
      setText(s.item.querySelector('.error'), s.error);
    });
    if (canvas.dataset.points !== String(drawn)) canvas.dataset.points = drawn;

    if (cursorX !== null && cursorX >= left && cursorX <= right) {
      const time = start + ((cursorX - left) / (right - left)) * (end - start);
      g.strokeStyle = '#1b1f24';
      g.lineWidth = 1;
      g.beginPath();
      g.moveTo(Math.round(cursorX) + 0.5, top);
      g.lineTo(Math.round(cursorX) + 0.5, bottom);
      g.stroke();
      setText(readout, `at ${(time / 1000).toFixed(3)} s: ` +
        series.map((s) => `${labelOf(s)} = ${numberText(valueAt(s, time))}`).join(', '));
    } else {
      setText(readout, 'point at the chart to read its values');
    }
  }

  // Each sample time of the window, with every series' value then: time_ms, then one column each.
  function csv() {
    const end = nowMs ?? 0;
    const start = end - kWindowMs;
    const times = [...new Set(series.flatMap((s) => s.points.map((p) => Math.max(p[0], start))))]
      .filter((t) => t >= start).sort((a, b) => a - b);
    const quote = (text) => (/[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
    const rows = [['time_ms', ...series.map((s) => quote(`${labelOf(s)} ${s.format}`))].join(',')];
    for (const t of times) rows.push([t, ...series.map((s) => numberText(valueAt(s, t)))].join(','));
    return rows.join('\n') + '\n';
  }

  function exportCsv() {
    const link = element('a', { href: URL.createObjectURL(new Blob([csv()], { type: 'text/csv' })),
                                download: `trend-${document.title.split(':')[0]}-${Math.round(nowMs ?? 0)}ms.csv` });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  canvas.addEventListener('mousemove', (event) => {
    cursorX = event.clientX - canvas.getBoundingClientRect().left;
    schedule();
  });
  canvas.addEventListener('mouseleave', () => {
    cursorX = null;
    schedule();
  });
  span.addEventListener('change', schedule);
  document.getElementById('trend-csv').addEventListener('click', exportCsv);
  window.addEventListener('resize', schedule);

  return { toggle, has: (area, index) => Boolean(find(area, index)), onValues, onClock, restore, csv, valueAt,
           series: () => series.map((s) => ({ area: s.area, index: s.index, format: s.format, points: s.points })) };
})();
