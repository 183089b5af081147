'use strict';
// The tools read a failed quorvel run by the same table of cases as the background agent:
// node failure_lines_test.js <utils.js> <QuorvelFailureLines.json>
const assert = require('node:assert');
const fs = require('node:fs');

const { failureLine } = require(process.argv[2]);
const { cases } = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
assert.ok(cases.length > 0, 'the table holds cases');
let failed = 0;
for (const c of cases) {
  const line = failureLine(c.stdout + c.stderr, c.status);
  if (line !== c.line) {
    failed += 1;
    console.error(`${c.name}: got ${JSON.stringify(line)}, expected ${JSON.stringify(c.line)}`);
  }
}
process.exit(failed === 0 ? 0 : 1);
