// The same mix as url_bench.cpp through Node's WHATWG URL; prints
// nanoseconds per URL.
import { readFileSync } from "node:fs";

const targets = readFileSync(process.argv[2], "utf8").split("\n").filter((l) => l.length > 0);
let sink = 0;
const round = () => {
  for (const t of targets) sink += new URL(t).href.length;
};
for (let i = 0; i < 2000; ++i) round();  // warm-up for the JIT
const rounds = 20000;
const start = process.hrtime.bigint();
for (let i = 0; i < rounds; ++i) round();
const ns = Number(process.hrtime.bigint() - start);
console.log((ns / (rounds * targets.length)).toFixed(1));
if (sink === 0) console.error("nothing parsed");
