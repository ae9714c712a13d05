// The live view of `panelsim serve`: the panel screen, watched registers, the macros and what
// they asked of the runtime, kept current by the server's event stream (never polled).
//
// Hooks for tests and scripts (stable names):
//   #connection[data-state]      "connecting", "live" (the first state event arrived), "disconnected"
//   #screen[data-frame]          the <img> of the screen; data-frame: the frame shown
//   #watch-area, #watch-index, #watch-count, #watch-form (#watch-add)   adds a watch
//   .watch[data-area][data-first][data-count][data-format]   one watch; button.unwatch removes it,
//     select.format picks how td.formatted shows its values (formats.js)
//   tr.element[data-area][data-index][data-value][data-quality=fresh|stale]   one watched element;
//     its cells td.formatted (the value in the watch's format), td.hex, td.float, td.quality (a
//     device area's: "device" or "stale 12 s", why in its title); input.edit (Enter writes it),
//     span.edit-error (the server's message); button.bit[data-bit][aria-pressed] toggles that bit;
//     button.trend-toggle[aria-pressed] puts the element in the trend (trends.js)
//   #macros tr[data-macro]       one macro; td[data-field=runs|skipped|late|failed|last_result|
//     last_outcome|last_duration_ms|last_run_ms]; button.run-macro runs it, input.run-arg is a
//     sub-macro's argument, span.run-error the server's refusal
//   #runs tr.run[data-macro]     recent runs, newest first; .failed when the run failed
//   #failures li.failure[data-macro]   failed runs with their report, newest first
//   the requests (requests.js), the frame history (frames.js), the fault rules (faults.js) and the
//     clock controls (clock.js): each file lists its own
//   #can li.can[data-direction], #can-form (#can-frame, #can-inject), #can-error
//   #debug li.debug[data-macro]  the "Debug" lines
//   #summary dd[data-figure=time_ms|frames|runs|failed_runs|failed_requests] (the `counters`
//     events: the session's clock, also when idle), #summary-text
//   #devices li.device[data-device][data-answering=true|false|unknown]   each Modbus device of
//     the project and whether it answers the watch's polls (its last notice's text)
// The watches are kept in the page's URL beside the token: ?token=T&watch=LW:800:8:hex&watch=...
// (the format last; the trends and the screen's scale beside them).
'use strict';

const kTailLength = 200;  // rows kept of each list, as the server keeps
const token = new URLSearchParams(location.search).get('token') || '';

const $ = (selector) => document.querySelector(selector);

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function seconds(ms) {
  return ms === null || ms === undefined || ms === '' ? '' : (ms / 1000).toFixed(3) + ' s';
}

function setText(node, text) {
  const value = String(text);
  if (node.textContent !== value) node.textContent = value;
}

// Newest first, at most kTailLength rows.
function prepend(list, node) {
  list.prepend(node);
  while (list.children.length > kTailLength) list.lastElementChild.remove();
}

// The views of the other files: each {state(all), events: {name: handler}}, told of every state
// and of the events it names.
const views = [];
function addView(view) {
  views.push(view);
}

// ---- the server ----

async function request(method, path, body) {
  const options = { method, headers: { 'X-Panel-Token': token } };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    return { ok: false, status: 0, body: { error: 'the server cannot be reached' } };
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (error) {
    answer = { error: `answer ${response.status} without JSON` };
  }
  return { ok: response.ok, status: response.status, body: answer };
}

function errorText(result) {
  return (result.body && result.body.error) || `refused (${result.status})`;
}

// ---- project and areas ----

const areas = new Map();  // name -> {name, element_size, elements}

function showProject(project) {
  setText($('#project-name'), project.name);
  setText($('#project-size'), `${project.width}x${project.height}, ${project.color_bits}-bit colour`);
  document.title = `${project.name}: panelsim live view`;
  const img = $('#screen');
  img.width = project.width;
  img.height = project.height;
  ScreenScale.project(project.width, project.height);
}

function showAreas(list) {
  areas.clear();
  const select = $('#watch-area');
  const chosen = select.value;
  select.replaceChildren();
  for (const area of list) {
    areas.set(area.name, area);
    const where = area.device ? `, on ${area.device}` : '';
    select.append(element('option', { value: area.name,
                                      text: `${area.name} (${area.elements} x ${area.element_size} B${where})` }));
  }
  if (areas.has(chosen)) select.value = chosen;
}

// A device's line: the server's notice, red while the device does not answer.
function showDevice(device) {
  let item = [...$('#devices').children].find((node) => node.dataset.device === device.device);
  if (!item) {
    item = element('li', { class: 'device', 'data-device': device.device });
    $('#devices').append(item);
  }
  item.dataset.answering = device.answering === null ? 'unknown' : String(device.answering);
  item.classList.toggle('failed', device.answering === false);
  setText(item, device.text);
}

// ---- the screen ----
// Each announced frame is fetched at once, a few at a time, so that the round trips overlap; the
// newest that arrived is shown, and the <img> decodes one at a time: frames that come faster than
// the browser shows them are skipped, never queued.

const kFramesInFlight = 3;
const screen = { inFlight: 0, waiting: null, newest: -1, ready: null, decoding: null, url: null, epoch: 0 };

function wantFrame(frame) {
  if (screen.inFlight >= kFramesInFlight) screen.waiting = frame;
  else fetchFrame(frame);
}

async function fetchFrame(frame) {
  const epoch = screen.epoch;
  screen.inFlight += 1;
  let blob = null;
  try {
    const response = await fetch(`/api/screen.png?frame=${frame}`, { headers: { 'X-Panel-Token': token } });
    if (response.ok) blob = await response.blob();
  } catch (error) {
    blob = null;  // the server is gone: the connection state says so
  }
  screen.inFlight -= 1;
  if (epoch === screen.epoch && frame > screen.newest) {
    if (blob === null) {
      setText($('#screen-frame'), `frame ${frame} could not be loaded`);
    } else {
      screen.newest = frame;
      screen.ready = { frame, blob };
      showReadyFrame();
    }
  }
  if (screen.waiting !== null && screen.inFlight < kFramesInFlight) {
    const next = screen.waiting;
    screen.waiting = null;
    fetchFrame(next);
  }
}

function showReadyFrame() {
  if (screen.decoding !== null || screen.ready === null) return;
  screen.decoding = screen.ready;
  screen.ready = null;
  screen.decoding.url = URL.createObjectURL(screen.decoding.blob);
  $('#screen').src = screen.decoding.url;
}

function screenDecoded(shown) {
  const frame = screen.decoding;
  if (frame === null) return;
  screen.decoding = null;
  if (shown) {
    if (screen.url) URL.revokeObjectURL(screen.url);  // the frame shown before: decoded, not needed
    screen.url = frame.url;
    $('#screen').dataset.frame = frame.frame;
    setText($('#screen-frame'), `frame ${frame.frame}`);
  } else {
    URL.revokeObjectURL(frame.url);
    setText($('#screen-frame'), `frame ${frame.frame} is no PNG`);
  }
  showReadyFrame();
}

// A new state (a reconnect, a session made anew) may count its frames anew.
function resetScreen() {
  screen.epoch += 1;
  screen.newest = -1;
  screen.ready = null;
  screen.waiting = null;
}

// ---- the register watch ----

const watches = [];        // {area, first, count, node}
const watchedRows = new Map();  // "AREA:INDEX" -> [tr...]

function watchKey(area, index) {
  return `${area}:${index}`;
}

const kDefaultFormat = 'unsigned';

function watchesFromUrl() {
  const list = [];
  for (const text of new URLSearchParams(location.search).getAll('watch')) {
    const match = /^([^:]+):(\d+):(\d+)(?::([a-z.-]+))?$/.exec(text);
    if (!match) continue;
    const format = match[4] && Formats.isKnown(match[4]) ? match[4] : kDefaultFormat;
    list.push({ area: match[1], first: Number(match[2]), count: Number(match[3]), format });
  }
  return list;
}

function keepWatchesInUrl() {
  const query = new URLSearchParams(location.search);
  query.delete('watch');
  for (const watch of watches) query.append('watch', `${watch.area}:${watch.first}:${watch.count}:${watch.format}`);
  history.replaceState(null, '', `${location.pathname}?${query}${location.hash}`);
}

function hex(value, size) {
  return '0x' + value.toString(16).toUpperCase().padStart(size * 2, '0');
}

// The session's time as the server last told it (the `counters` events): the ages of stale values.
let sessionNowMs = null;

function showQuality(row) {
  const quality = row.element && row.element.quality;
  const stale = Quality.isStale(quality);
  row.dataset.quality = stale ? 'stale' : 'fresh';
  row.classList.toggle('stale', stale);
  const cell = row.querySelector('td.quality');
  if (cell) {
    setText(cell, Quality.text(quality, sessionNowMs));
    cell.title = Quality.title(quality);
  }
}

// The formatted cell of `row` and of the row before it, whose float may take this one's bytes.
function showFormatted(row) {
  const watch = row.watch;
  if (!watch) return;
  const area = areas.get(watch.area);
  const rows = watch.rows;
  const at = rows.indexOf(row);
  for (const i of [at - 1, at]) {
    const own = rows[i];
    if (!own || !own.element) continue;
    const next = rows[i + 1] && rows[i + 1].element ? rows[i + 1].element : null;
    const text = Formats.startsFloat(watch.format, area, i) ? Formats.show(watch.format, own.element, area, next) : '';
    setText(own.querySelector('td.formatted'), text);
  }
}

function showElement(row, value) {
  const size = Number(row.dataset.size);
  const before = row.element;
  row.element = value;
  if (before && JSON.stringify(before.quality) !== JSON.stringify(value.quality)) showQuality(row);
  // The device answers again: its failed write's message no longer holds.
  if (!Quality.isStale(value.quality) && row.dataset.errorFrom === 'device') {
    setText(row.querySelector('span.edit-error'), '');
    delete row.dataset.errorFrom;
  }
  if (before && row.dataset.value === String(value.value) && before.bytes === value.bytes) return;
  if (!before) showQuality(row);
  row.dataset.value = value.value;
  showFormatted(row);
  setText(row.querySelector('td.hex'), value.hex || hex(value.value, size));
  const floatCell = row.querySelector('td.float');
  if (floatCell) setText(floatCell, value.float === null || value.float === undefined ? '' : value.float);
  for (const bit of row.querySelectorAll('button.bit')) {
    const on = Math.floor(value.value / 2 ** Number(bit.dataset.bit)) % 2 === 1;
    bit.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

async function writeElement(row, text) {
  const error = row.querySelector('span.edit-error');
  const set = `${row.dataset.area}:${row.dataset.index}=${text}`;
  const result = await request('POST', '/api/registers', { set });
  setText(error, result.ok ? '' : errorText(result));
  // A device that failed the write: the message holds until the device answers again.
  if (result.status === 502) row.dataset.errorFrom = 'device';
  else delete row.dataset.errorFrom;
  return result.ok;
}

function toggleBit(row, bit) {
  const size = Number(row.dataset.size);
  const value = BigInt(row.dataset.value || 0) ^ (1n << BigInt(bit));
  writeElement(row, '0x' + value.toString(16).padStart(size * 2, '0'));
}

function elementRow(area, index, watch) {
  const label = `${area.name}:${index}`;
  const edit = element('input', { class: 'edit', 'aria-label': `new value of ${label}`, placeholder: 'value',
                                  autocomplete: 'off', size: 8 });
  const trend = element('button', { type: 'button', class: 'trend-toggle', text: 'trend',
                                    'aria-pressed': String(Trends.has(area.name, index)),
                                    'aria-label': `${label} in the trend`, title: 'plot it in the trend' });
  const row = element('tr', { class: 'element', 'data-area': area.name, 'data-index': index,
                              'data-size': area.element_size },
    element('th', { scope: 'row' }, String(index), ' ', trend),
    element('td', { class: 'formatted' }),
    element('td', { class: 'hex' }));
  row.watch = watch;
  trend.addEventListener('click', () => Trends.toggle(area.name, index, watch.format));
  if (area.element_size === 4) row.append(element('td', { class: 'float' }));
  if (area.device) row.append(element('td', { class: 'quality' }));
  // Most significant bit first, 16 to a line.
  const bits = element('div', { class: 'bits', role: 'group', 'aria-label': `bits of ${label}` });
  for (let bit = area.element_size * 8 - 1; bit >= 0; --bit) {
    if (bit % 16 === 15 || bit === area.element_size * 8 - 1) bits.append(element('div', { class: 'bit-row' }));
    bits.lastElementChild.append(element('button', {
      type: 'button', class: 'bit', 'data-bit': bit, 'aria-pressed': 'false',
      'aria-label': `${label} bit ${bit}`, title: `bit ${bit}: click to toggle`,
      text: (bit % 16).toString(16).toUpperCase(), onclick: () => toggleBit(row, bit) }));
  }
  row.append(element('td', {}, bits),
             element('td', { class: 'write' }, edit, ' ', element('span', { class: 'edit-error error', role: 'alert' })));
  edit.addEventListener('keydown', async (event) => {
    if (event.key !== 'Enter' || edit.value.trim() === '') return;
    event.preventDefault();
    if (await writeElement(row, edit.value.trim())) edit.value = '';
  });
  return row;
}

function watchNode(watch, area) {
  const last = watch.first + watch.count - 1;
  const remove = element('button', { type: 'button', class: 'unwatch', text: 'Remove',
                                     'aria-label': `stop watching ${watch.area} ${watch.first} to ${last}` });
  const node = element('div', { class: 'watch', 'data-area': watch.area, 'data-first': watch.first,
                                'data-count': watch.count, 'data-format': watch.format },
    element('h3', {}, `${watch.area} ${watch.first}` + (watch.count > 1 ? `-${last}` : ''), remove),
    element('span', { class: 'watch-error error', role: 'alert' }));
  remove.addEventListener('click', () => removeWatch(watch));
  if (!area) {
    setText(node.querySelector('.watch-error'), `the project has no area ${watch.area}`);
    return node;
  }
  const format = element('select', { class: 'format', 'aria-label': `format of ${watch.area} ${watch.first}` });
  for (const name of Formats.names(area)) format.append(element('option', { value: name, text: Formats.label(name, area) }));
  if (!Formats.names(area).includes(watch.format)) watch.format = kDefaultFormat;
  format.value = watch.format;
  format.addEventListener('change', () => {
    watch.format = format.value;
    node.dataset.format = watch.format;
    keepWatchesInUrl();
    for (const row of watch.rows) showFormatted(row);
  });
  const head = element('tr', {}, element('th', { text: 'index' }), element('th', { class: 'number' }, format),
                       element('th', { class: 'number', text: 'hex' }));
  if (area.element_size === 4) head.append(element('th', { class: 'number', text: 'float' }));
  if (area.device) head.append(element('th', { text: 'quality' }));
  head.append(element('th', { text: 'bits' }), element('th', { text: 'write (Enter)' }));
  const body = element('tbody');
  watch.rows = [];
  for (let index = watch.first; index <= last; ++index) {
    const row = elementRow(area, index, watch);
    watch.rows.push(row);
    body.append(row);
    const key = watchKey(area.name, index);
    if (!watchedRows.has(key)) watchedRows.set(key, []);
    watchedRows.get(key).push(row);
  }
  node.append(element('table', {}, element('thead', {}, head), body));
  return node;
}

// Registers events so far: a watch's first read must not undo what an event brought meanwhile (the
// event may overtake the answer).
let registersEvents = 0;

async function fillWatch(watch) {
  const query = `area=${encodeURIComponent(watch.area)}&index=${watch.first}&count=${watch.count}`;
  const asked = registersEvents;
  const result = await request('GET', `/api/registers?${query}`);
  const error = watch.node.querySelector('.watch-error');
  if (!result.ok) {
    setText(error, errorText(result));
    return;
  }
  setText(error, '');
  for (const value of result.body.values) {
    for (const row of watch.rows) {
      if (Number(row.dataset.index) === value.index && !(row.eventSeen > asked)) showElement(row, value);
    }
  }
}

function showValues(area, values) {
  for (const value of values) {
    for (const row of watchedRows.get(watchKey(area, value.index)) || []) {
      row.eventSeen = registersEvents;
      showElement(row, value);
    }
  }
}

function addWatch(watch) {
  watch.node = watchNode(watch, areas.get(watch.area));
  watches.push(watch);
  $('#watches').append(watch.node);
  keepWatchesInUrl();
  if (areas.has(watch.area)) fillWatch(watch);
}

function removeWatch(watch) {
  watches.splice(watches.indexOf(watch), 1);
  for (const row of watch.node.querySelectorAll('tr.element')) {
    const key = watchKey(row.dataset.area, row.dataset.index);
    const rows = watchedRows.get(key).filter((other) => other !== row);
    if (rows.length) watchedRows.set(key, rows);
    else watchedRows.delete(key);
  }
  watch.node.remove();
  keepWatchesInUrl();
}

// The areas are known from the state event: the watches of the URL are made, or re-made, then.
function rebuildWatches(list) {
  const wanted = list.map((watch) => ({ area: watch.area, first: watch.first, count: watch.count,
                                        format: watch.format || kDefaultFormat }));
  for (const watch of [...watches]) removeWatch(watch);
  for (const watch of wanted) addWatch(watch);
}

function submitWatch(event) {
  event.preventDefault();
  const area = areas.get($('#watch-area').value);
  const first = Number($('#watch-index').value);
  const count = Number($('#watch-count').value);
  const error = $('#watch-error');
  if (!area) return setText(error, 'no area to watch');
  if (!Number.isInteger(first) || !Number.isInteger(count) || first < 0 || count < 1 ||
      first + count > area.elements) {
    return setText(error, `${area.name} has elements 0 to ${area.elements - 1}`);
  }
  setText(error, '');
  addWatch({ area: area.name, first, count, format: kDefaultFormat });
}

// ---- macros ----

const kMacroFields = ['runs', 'skipped', 'late', 'failed', 'last_result', 'last_outcome',
                      'last_duration_ms', 'last_run_ms'];

function macroRow(macro) {
  const row = element('tr', { 'data-macro': macro.name },
    element('th', { scope: 'row', text: macro.name + (macro.kind === 'sub' ? ' (sub)' : '') }),
    element('td', { class: 'triggers', text: macro.triggers.length ? macro.triggers.join(', ') : '-' }));
  for (const field of kMacroFields) row.append(element('td', { 'data-field': field }));
  const run = element('button', { type: 'button', class: 'run-macro', 'data-macro': macro.name,
                                  text: 'Run', 'aria-label': `run ${macro.name}` });
  const cell = element('td', {});
  let arg = null;
  if (macro.kind === 'sub') {
    arg = element('input', { type: 'number', class: 'run-arg', 'data-macro': macro.name, value: 0,
                             'aria-label': `argument of ${macro.name}` });
    cell.append(arg, ' ');
  }
  cell.append(run, ' ', element('span', { class: 'run-error error', role: 'alert' }));
  row.append(cell);
  run.addEventListener('click', async () => {
    const body = arg ? { arg: Number(arg.value) } : {};
    run.disabled = true;
    const result = await request('POST', `/api/macros/${encodeURIComponent(macro.name)}/run`, body);
    run.disabled = false;
    setText(row.querySelector('.run-error'), result.ok ? '' : errorText(result));
  });
  return row;
}

function showMacro(macro) {
  let row = document.querySelector(`#macros tr[data-macro="${CSS.escape(macro.name)}"]`);
  if (!row) {
    row = macroRow(macro);
    $('#macros tbody').append(row);
  }
  const cell = (field) => row.querySelector(`td[data-field="${field}"]`);
  setText(cell('runs'), macro.runs);
  setText(cell('skipped'), macro.skipped);
  setText(cell('late'), macro.late ? `${macro.late} (${macro.late_max_ms} ms)` : macro.late);
  setText(cell('failed'), macro.failed);
  cell('failed').classList.toggle('error', macro.failed > 0);
  const ran = macro.runs > 0 || macro.last_outcome;
  setText(cell('last_result'), ran ? macro.last_result : '');
  setText(cell('last_outcome'), macro.last_outcome || '');
  cell('last_outcome').classList.toggle('error', Boolean(macro.last_outcome) && macro.last_outcome !== 'returned');
  setText(cell('last_duration_ms'), ran ? `${macro.last_duration_ms} ms` : '');
  setText(cell('last_run_ms'), ran ? seconds(macro.last_run_ms) : '');
  row.classList.toggle('running', Boolean(macro.running));
}

// ---- runs and failures ----

function runRow(run) {
  return element('tr', { class: 'run' + (run.failed ? ' failed' : ''), 'data-macro': run.macro },
    element('td', { text: seconds(run.start_ms) }), element('td', { text: run.macro }),
    element('td', { text: run.cause }), element('td', { text: run.outcome }),
    element('td', { text: run.result }), element('td', { text: `${run.duration_ms} ms` }),
    element('td', { text: run.failed_requests + (injectedText(run) ? ` (injected: ${injectedText(run)})` : '') }));
}

function failureItem(run) {
  const what = run.outcome === 'returned' ? `returned ${run.result}` : run.outcome;
  const count = run.failed_requests;
  const requests = (count ? `, ${count} request${count === 1 ? '' : 's'} failed` : '') +
                   (injectedText(run) ? `, injected: ${injectedText(run)}` : '');
  return element('li', { class: 'failure failed', 'data-macro': run.macro },
    element('strong', { text: `${seconds(run.start_ms)} ${run.macro}` }),
    ` (${run.cause}): ${what}${requests}`,
    run.report ? element('div', { class: 'report', text: run.report }) : '');
}

function showRun(run) {
  prepend($('#runs tbody'), runRow(run));
  if (run.failed) {
    prepend($('#failures'), failureItem(run));
    setText($('#failures-count'), $('#failures').children.length);
  }
}

// ---- CAN, debug, summary ----

function showCan(frame) {
  prepend($('#can'), element('li', { class: 'can', 'data-direction': frame.direction,
                                     text: `${seconds(frame.time_ms)} ${frame.direction.padEnd(8)} ${frame.frame}` }));
}

function showDebug(line) {
  prepend($('#debug'), element('li', { class: 'debug', 'data-macro': line.macro,
                                       text: `${seconds(line.time_ms)} ${line.macro}: ${line.text}` }));
}

// The top bar's clock and counts: from the `counters` events (after each run and each frame, and
// once a second), and from the summaries; the newest time wins.
function showCounters(counters) {
  if (sessionNowMs !== null && counters.time_ms < sessionNowMs) return;
  sessionNowMs = counters.time_ms;
  const figure = (name) => document.querySelector(`#summary dd[data-figure="${name}"]`);
  setText(figure('time_ms'), seconds(counters.time_ms));
  for (const name of ['frames', 'runs', 'failed_runs', 'failed_requests']) {
    setText(figure(name), counters[name]);
    figure(name).classList.toggle('bad', name.startsWith('failed') && counters[name] > 0);
  }
  for (const row of document.querySelectorAll('tr.element.stale')) showQuality(row);
  Trends.onClock(counters.time_ms);
}

function showSummary(summary) {
  showCounters(summary);
  setText($('#summary-text'), summary.text);
  const now = summary.running;
  setText($('#running'), now ? `${now.macro} running since ${seconds(now.since_ms)}` +
                               (now.waiting_in ? `, in ${now.waiting_in}` : '') : '');
}

async function submitCan(event) {
  event.preventDefault();
  const input = $('#can-frame');
  const result = await request('POST', '/api/can', { frame: input.value.trim() });
  setText($('#can-error'), result.ok ? '' : errorText(result));
  if (result.ok) input.value = '';
}

// ---- the event stream ----

function showState(all) {
  showProject(all.project);
  showAreas(all.areas);
  $('#devices').replaceChildren();
  for (const device of all.devices) showDevice(device);
  $('#macros tbody').replaceChildren();
  for (const macro of all.macros) showMacro(macro);
  for (const list of ['#runs tbody', '#failures', '#can', '#debug']) $(list).replaceChildren();
  for (const run of all.runs) prepend($('#runs tbody'), runRow(run));
  for (const run of all.failures) prepend($('#failures'), failureItem(run));
  setText($('#failures-count'), all.failures.length || '');
  for (const frame of all.can) showCan(frame);
  for (const line of all.debug) showDebug(line);
  sessionNowMs = null;  // a new server may start its clock anew
  showSummary(all.summary);
  showCounters(all.counters);
  for (const view of views) view.state(all);
  rebuildWatches(watches.length ? watches : watchesFromUrl());
  Trends.restore();
  resetScreen();
  wantFrame(all.frame);
}

function setConnection(state, text) {
  const node = $('#connection');
  node.dataset.state = state;
  setText(node, text);
}

function connect() {
  const events = new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
  const on = (name, handler) => events.addEventListener(name, (event) => handler(JSON.parse(event.data)));
  on('state', (all) => {
    showState(all);
    setConnection('live', 'live');
  });
  on('registers', (update) => {
    registersEvents += 1;
    for (const change of update.changes) {
      showValues(change.area, change.values);
      Trends.onValues(change.area, change.values, update.time_ms);
    }
  });
  on('counters', showCounters);
  on('screen', (update) => wantFrame(update.frame));
  on('run', showRun);
  on('macro', showMacro);
  on('can', showCan);
  on('debug', showDebug);
  on('summary', showSummary);
  on('device', showDevice);
  for (const view of views) {
    for (const [name, handler] of Object.entries(view.events)) on(name, handler);
  }
  events.addEventListener('error', () => {
    if (events.readyState === EventSource.CLOSED) {
      setConnection('disconnected', 'disconnected: the server refused the stream (open the URL panelsim printed)');
    } else {
      setConnection('disconnected', 'disconnected, reconnecting');
    }
  });
}

$('#screen').addEventListener('load', () => screenDecoded(true));
$('#screen').addEventListener('error', () => screenDecoded(false));
$('#watch-form').addEventListener('submit', submitWatch);
document.addEventListener('trendschanged', () => {
  for (const button of document.querySelectorAll('button.trend-toggle')) {
    const row = button.closest('tr.element');
    button.setAttribute('aria-pressed', String(Trends.has(row.dataset.area, Number(row.dataset.index))));
  }
});
$('#can-form').addEventListener('submit', submitCan);
if (!token) setConnection('disconnected', 'no token: open the URL panelsim printed');
else document.addEventListener('DOMContentLoaded', connect);  // once the other views' files have added them
