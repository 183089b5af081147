'use strict';
// The tools read a quorvel run by the table of cases the background agent's test reads too, each
// written by a real child to its two streams as quorvel writes them and ended as the row says:
// node failure_lines_test.js <utils.js> <QuorvelFailureLines.json>
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { failureLine, runChild, runFailed } = require(process.argv[2]);
const { cases } = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
assert.ok(cases.length > 0, 'the table holds cases');

async function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-failure-lines-'));
  let failed = 0;
  try {
    for (const c of cases) {
      fs.writeFileSync(path.join(folder, 'stdout'), c.stdout);
      fs.writeFileSync(path.join(folder, 'stderr'), c.stderr);
      const ending = c.signal ? `kill -${c.signal} $$` : `exit ${c.status}`;
      const script = `cat '${folder}/stdout'; cat '${folder}/stderr' >&2; ${ending}`;
      const run = await runChild({ env: process.env }, '/bin/sh', ['-c', script], { deadlineSeconds: 30 });
      const didFail = runFailed(run);
      const line = didFail ? failureLine(run) : '';
      const status = c.signal ? 128 + c.signal : c.status;
      if (run.status !== status || didFail !== c.failed || line !== c.line) {
        failed += 1;
        console.error(`${c.name}: got ${JSON.stringify(line)} (exit ${run.status}, failed ${didFail}), expected ${JSON.stringify(c.line)}`);
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
