// The requests list: a page at a time of the server's log (the last 10,000), through the filters
// by macro, command and failure, which the server applies (GET /api/requests/page). The first
// page follows the event stream; the others stay as loaded.
//
// Hooks: #requests-macro, #requests-command (select; '' is any), #requests-failed-only,
//   #requests-newer, #requests-older (page buttons), #requests-page (the page's text),
//   #requests tr.request[data-seq][data-macro][data-command] (.failed), td.subject
'use strict';

const requestList = {
  page: 1,
  size: 100,
  matched: 0,
  pages: 0,
  newestSeq: 0,       // the newest request the first page shows
  recent: [],         // the stream's latest requests, to lay over a page that was loaded before them
  loading: 0,         // counts the loads, so that only the last one shown
};

function requestFilter() {
  return { macro: $('#requests-macro').value, command: $('#requests-command').value,
           failed: $('#requests-failed-only').checked };
}

function requestMatches(item, filter = requestFilter()) {
  return (!filter.macro || item.macro === filter.macro) && (!filter.command || item.command === filter.command) &&
         (!filter.failed || item.failed);
}

function requestRow(item) {
  const code = item.code ? `${item.code}${item.code_name ? ' ' + item.code_name : ''}` +
                           (item.injected ? ' (injected)' : '') : '';
  return element('tr', { class: 'request' + (item.failed ? ' failed' : ''), 'data-seq': item.seq,
                         'data-macro': item.macro, 'data-command': item.command },
    element('td', { text: item.seq }), element('td', { text: seconds(item.time_ms) }),
    element('td', { text: item.macro }), element('td', { text: item.run === null ? '-' : item.run }),
    element('td', { text: item.command }), element('td', { class: 'subject', text: item.subject }),
    element('td', { text: item.answer }), element('td', { text: code }));
}

function showRequestPager() {
  const { page, pages, matched } = requestList;
  setText($('#requests-page'), matched === 0 ? 'no request matches'
                                             : `page ${page} of ${Math.max(pages, 1)}, ${matched} matching`);
  $('#requests-newer').disabled = page <= 1;
  $('#requests-older').disabled = page >= pages;
}

// Newer requests on top of the first page, at most a page of them.
function prependRequests(items) {
  const body = $('#requests tbody');
  for (const item of items) {
    if (item.seq <= requestList.newestSeq) continue;
    requestList.newestSeq = item.seq;
    body.prepend(requestRow(item));
  }
  while (body.children.length > requestList.size) body.lastElementChild.remove();
}

async function loadRequests() {
  const filter = requestFilter();
  const query = new URLSearchParams({ page: requestList.page, size: requestList.size });
  if (filter.macro) query.set('macro', filter.macro);
  if (filter.command) query.set('command', filter.command);
  if (filter.failed) query.set('failed', 'true');
  const load = ++requestList.loading;
  const result = await request('GET', `/api/requests/page?${query}`);
  if (load !== requestList.loading) return;  // a newer load is on its way
  if (!result.ok) {
    setText($('#requests-page'), errorText(result));
    return;
  }
  const answer = result.body;
  requestList.matched = answer.matched;
  requestList.pages = answer.pages;
  $('#requests tbody').replaceChildren(...answer.requests.map(requestRow));
  requestList.newestSeq = answer.requests.length ? answer.requests[0].seq : 0;
  if (requestList.page === 1) {
    // What the stream brought while the page was on its way.
    const later = requestList.recent.filter((item) => item.seq > requestList.newestSeq && requestMatches(item, filter));
    requestList.matched += later.length;
    prependRequests(later);
  }
  showRequestPager();
}

function requestFilterChanged() {
  requestList.page = 1;
  // At once what the filter no longer shows goes; the server's page follows.
  const filter = requestFilter();
  for (const row of [...$('#requests tbody').children]) {
    const item = { macro: row.dataset.macro, command: row.dataset.command, failed: row.classList.contains('failed') };
    if (!requestMatches(item, filter)) row.remove();
  }
  loadRequests();
}

function turnRequestPage(by) {
  requestList.page = Math.max(1, requestList.page + by);
  loadRequests();
}

function fillSelect(select, names) {
  const chosen = select.value;
  select.replaceChildren(element('option', { value: '', text: 'any' }),
                         ...names.map((name) => element('option', { value: name, text: name })));
  if (names.includes(chosen)) select.value = chosen;
}

addView({
  state(all) {
    fillSelect($('#requests-macro'), all.macros.map((macro) => macro.name));
    fillSelect($('#requests-command'), all.commands);
    requestList.recent = [];
    requestList.newestSeq = 0;
    if (requestList.page === 1) {
      // The state's own, newest first, until the page is loaded.
      const filter = requestFilter();
      $('#requests tbody').replaceChildren();
      prependRequests(all.requests.filter((item) => requestMatches(item, filter)));
    }
    loadRequests();
  },
  events: {
    requests(list) {
      requestList.recent.push(...list);
      if (requestList.recent.length > 1000) requestList.recent.splice(0, requestList.recent.length - 1000);
      const matching = list.filter((item) => requestMatches(item));
      if (matching.length === 0) return;
      requestList.matched += matching.length;
      requestList.pages = Math.ceil(requestList.matched / requestList.size);
      if (requestList.page === 1) prependRequests(matching);
      showRequestPager();
    },
  },
});

for (const id of ['#requests-macro', '#requests-command', '#requests-failed-only']) {
  $(id).addEventListener('change', requestFilterChanged);
}
$('#requests-newer').addEventListener('click', () => turnRequestPage(-1));
$('#requests-older').addEventListener('click', () => turnRequestPage(1));
