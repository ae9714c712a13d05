// The clock controls of a session served with --virtual-time: pause and run on, a step of N ms
// (what falls due in it runs, at its own time), and the clock's speed; the server keeps the clock
// (POST /api/clock) and says each change in a `clock` event. Without --virtual-time they are off.
//
// Hooks: #clock[data-paused=true|false][data-virtual=true|false], #clock-pause, #clock-step-ms,
//   #clock-step, #clock-speed (select), #clock-time (the clock's reading at the last change),
//   #clock-error
'use strict';

function showClock(clock) {
  const box = $('#clock');
  box.dataset.virtual = String(clock.virtual);
  box.dataset.paused = String(clock.paused);
  for (const control of box.querySelectorAll('button, input, select')) control.disabled = !clock.virtual;
  box.title = clock.virtual ? '' : 'the clock follows the wall clock: start serve with --virtual-time to control it';
  setText($('#clock-pause'), clock.paused ? 'Run' : 'Pause');
  $('#clock-step').disabled = !clock.virtual || !clock.paused;
  const speed = $('#clock-speed');
  if (![...speed.options].some((option) => Number(option.value) === clock.speed)) {
    speed.append(element('option', { value: clock.speed, text: `${clock.speed}x` }));
  }
  speed.value = [...speed.options].find((option) => Number(option.value) === clock.speed).value;
  setText($('#clock-time'), !clock.virtual ? 'wall clock'
                            : clock.paused ? `paused at ${seconds(clock.time_ms)}` : `running at ${clock.speed}x`);
}

async function changeClock(change) {
  const result = await request('POST', '/api/clock', change);
  setText($('#clock-error'), result.ok ? '' : errorText(result));
}

addView({
  state(all) { showClock(all.clock); },
  events: { clock: showClock },
});

$('#clock-pause').addEventListener('click', () => changeClock({ paused: $('#clock').dataset.paused !== 'true' }));
$('#clock-step').addEventListener('click', () => changeClock({ step_ms: Number($('#clock-step-ms').value) }));
$('#clock-speed').addEventListener('change', (event) => changeClock({ speed: Number(event.target.value) }));
