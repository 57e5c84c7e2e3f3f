// What the page benchmarks share: an action timed to the frame painted after it, and the median
// and worst of a run's figures.
'use strict';

// Runs act() in the page and resolves with the milliseconds until the frame after it is painted.
function timed(page, act) {
  return page.evaluate(`new Promise((done) => {
    const t0 = performance.now();
    (${act})();
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
  })`);
}

// "median … ms, max … ms" of the figures, with that many decimals.
function summary(ms, digits = 1) {
  const s = [...ms].sort((a, b) => a - b);
  return `median ${s[s.length >> 1].toFixed(digits)} ms, max ${s[s.length - 1].toFixed(digits)} ms`;
}

module.exports = { timed, summary };
