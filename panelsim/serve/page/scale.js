// How the screen is shown: scaled down to fit its column and the window's height (the default),
// pixel for pixel (1:1), or at twice its size (2x), never smoothed. The choice is kept in the
// page's URL (&scale=1). Hooks: #screen-box[data-scale=fit|1|2], button.scale[data-scale].
'use strict';

const ScreenScale = (() => {
  const kScales = ['fit', '1', '2'];
  const box = document.getElementById('screen-box');
  const buttons = [...document.querySelectorAll('button.scale')];

  function set(scale, keep = true) {
    const chosen = kScales.includes(scale) ? scale : 'fit';
    box.dataset.scale = chosen;
    document.documentElement.dataset.screenScale = chosen;
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.scale === chosen));
    if (!keep) return;
    const query = new URLSearchParams(location.search);
    if (chosen === 'fit') query.delete('scale');
    else query.set('scale', chosen);
    history.replaceState(null, '', `${location.pathname}?${query}${location.hash}`);
  }

  // The screen's own size, from the project: the layout reads it (app.css).
  function project(width, height) {
    document.documentElement.style.setProperty('--screen-width', `${width}px`);
    document.documentElement.style.setProperty('--screen-aspect', String(width / height));
  }

  // The top bar wraps onto a second line when its contents need it (the clock controls'
  // reading, a long project name): the screen fits below it however high it is.
  const topBar = document.getElementById('top');
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--top-bar-height', `${topBar.offsetHeight}px`);
  }).observe(topBar);

  for (const button of buttons) button.addEventListener('click', () => set(button.dataset.scale));
  set(new URLSearchParams(location.search).get('scale') || 'fit', false);
  return { set, project };
})();
