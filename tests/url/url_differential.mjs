// Differential test: runs the corpus through our parser (url_batch) and
// through Node's WHATWG URL, and compares every component and failure.
// Usage: node url_differential.mjs <path of url_batch>
import { spawnSync } from "node:child_process";
import { corpus } from "./url_corpus.mjs";

const components = ["href", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search",
  "hash"];

// Where we follow the URL Standard and Node 20's URL (ada 2.x) does not.
// Each rule names the difference and recognises it narrowly: the rest of
// the components must still agree.
const others = (node, ours, skip) =>
  components.filter((c) => !skip.includes(c)).every((c) => node[c] === ours[c]);
const intendedDifferences = [
  {
    why: "UTS #46 CheckBidi applies RFC 5893 to every label of a Bidi domain name (one with an R, AL or AN " +
      "character), so 1a.\u05D0 fails on the label 1a; Node checks only the right-to-left labels",
    matches: (c, node, ours) => !node.failure && ours.error === "label breaks the Bidi rule of RFC 5893",
  },
  {
    why: "a relative input other than a fragment cannot be resolved against a base with an opaque path " +
      "(basic URL parser, no scheme state, step 1); Node resolves some, e.g. x?y#z against sc:opaque",
    matches: (c, node, ours) => c[1] !== null && !node.failure && ours.error === "relative URL without a base" &&
      !/^[a-z][a-z0-9+.-]*:/i.test(c[0].trim()),
  },
  {
    why: "'..' at the root of a non-special path leaves one empty segment (path state, step 1.2.2), so " +
      "sc://h/.. is sc://h/ with pathname /; Node drops the segment",
    matches: (c, node, ours) => !node.failure && !ours.failure && node.pathname === "" && ours.pathname === "/" &&
      ours.href.length === node.href.length + 1 && others(node, ours, ["href", "pathname"]),
  },
  {
    why: "only a segment of exactly a letter and ':' is a normalized Windows drive letter that '..' keeps; " +
      "Node also keeps longer segments such as u:x in file:///u:x/../y",
    matches: (c, node, ours) => !node.failure && !ours.failure && node.protocol === "file:" &&
      /^\/[A-Za-z]:[^/]/.test(node.pathname) && others(node, ours, ["href", "pathname"]),
  },
];

function viaNode([input, base]) {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return Object.fromEntries(components.map((c) => [c, url[c]]));
  } catch {
    return { failure: true };
  }
}

const cases = corpus().map(([input, base]) => [input.toWellFormed(), base]);
const batch = process.argv[2];
const run = spawnSync(batch, [], {
  input: cases.map((c) => JSON.stringify(c)).join("\n") + "\n",
  maxBuffer: 256 * 1024 * 1024,
});
if (run.status !== 0) {
  console.error(`url_batch failed (${run.status}): ${run.stderr}`);
  process.exit(1);
}
const ours = run.stdout.toString("utf8").trimEnd().split("\n").map((line) => JSON.parse(line));
if (ours.length !== cases.length) {
  console.error(`url_batch answered ${ours.length} of ${cases.length} inputs`);
  process.exit(1);
}

let unexplained = 0;
const explained = intendedDifferences.map(() => 0);
cases.forEach((c, i) => {
  const expected = viaNode(c);
  const actual = ours[i];
  const same = expected.failure || actual.failure
    ? expected.failure === actual.failure
    : components.every((name) => expected[name] === actual[name]);
  if (same) return;
  const rule = intendedDifferences.findIndex((d) => d.matches(c, expected, actual));
  if (rule >= 0) {
    ++explained[rule];
    return;
  }
  ++unexplained;
  console.log(`DIFF ${JSON.stringify(c)}\n  node: ${JSON.stringify(expected)}\n  ours: ${JSON.stringify(actual)}`);
});
intendedDifferences.forEach((d, i) => console.log(`intended (${explained[i]} inputs): ${d.why}`));
const total = explained.reduce((a, b) => a + b, 0);
console.log(`${cases.length} inputs, ${total} intended differences, ${unexplained} unexplained`);
process.exit(unexplained === 0 ? 0 : 1);
