// What the benchmarks' generated camps share: seeded pseudo-random numbers, so every run of a
// benchmark measures the same document, and the names the kids are made of.
"use strict";

function random(seed) {
  let s = seed >>> 0;
  const rnd = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  return { rnd, pick: (list) => list[Math.floor(rnd() * list.length)] };
}

const FIRST = ["משה", "יוסף", "אברהם", "יעקב", "שמואל", "דוד", "נועה", "תמר", "שרה", "רבקה", "לאה", "מאיר"];
const FAMILY = ["כהן", "לוי", "פרידמן", "גולדשטיין", "רוזנברג", "שטרן", "ויס", "קליין", "ברגר", "מזרחי"];

module.exports = { random, FIRST, FAMILY };
