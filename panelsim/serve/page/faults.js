// Fault rules, as `panelsim run --fail` takes them, added and taken away while the session runs
// (the API's /api/faults); each with the requests it has made fail. A run shows the rules that
// made its requests fail (RUN's "injected").
//
// Hooks: #fault-form (#fault-rule, #fault-add), #fault-error, #faults li.fault[data-id]
//   (button.remove-fault), #faults-reset
'use strict';

// "GetMem:4 x2, SetMem:9 x1" for a run's injected faults; '' when none.
function injectedText(run) {
  return (run.injected || []).map((fault) => `${fault.rule} x${fault.failed}`).join(', ');
}

function showFaults(faults) {
  const list = $('#faults');
  list.replaceChildren(...faults.rules.map((fault) => {
    const remove = element('button', { type: 'button', class: 'remove-fault', text: 'Remove',
                                       'aria-label': `remove the fault rule ${fault.rule}` });
    remove.addEventListener('click', async () => {
      const result = await request('DELETE', `/api/faults/${fault.id}`);
      setText($('#fault-error'), result.ok ? '' : errorText(result));
    });
    return element('li', { class: 'fault', 'data-id': fault.id },
      element('code', { text: fault.rule }),
      ` ${fault.failed} request${fault.failed === 1 ? '' : 's'} failed `, remove);
  }));
  $('#faults-reset').disabled = faults.rules.length === 0;
}

async function submitFault(event) {
  event.preventDefault();
  const input = $('#fault-rule');
  const result = await request('POST', '/api/faults', { rule: input.value.trim() });
  setText($('#fault-error'), result.ok ? '' : errorText(result));
  if (result.ok) input.value = '';
}

addView({
  state(all) {
    $('#fault-commands').replaceChildren(...all.commands.map((name) => element('option', { value: `${name}:` })));
    showFaults(all.faults);
  },
  events: { faults: showFaults },
});

$('#fault-form').addEventListener('submit', submitFault);
$('#faults-reset').addEventListener('click', async () => {
  const result = await request('POST', '/api/faults/reset', {});
  setText($('#fault-error'), result.ok ? '' : errorText(result));
});
