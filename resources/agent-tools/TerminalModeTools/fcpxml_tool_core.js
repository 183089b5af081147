'use strict';
// The command-line side of every workspace tool script: --help, the options through the shared
// option table, the tool itself, one JSON object (or get_fcpxml's FCPXML) on standard output,
// and the exit status (0 success, 1 failure, 2 usage error). An interrupt ends the tool as a
// cancel does: its child processes are told to end, the tool removes what it had begun (a
// render's unfinished movie), and the script exits with the signal's status; what does not end
// within a few seconds is killed with its whole process group.

const core = require('./utils.js');

// How long an interrupted tool gets to end its children and clean up before they are killed.
const INTERRUPT_GRACE_MS = 10 * 1000;

function print(output) {
  const text = core.outputText(output);
  process.stdout.write(text.endsWith('\n') ? text : text + '\n');
}

async function main(tool, help) {
  const argv = process.argv.slice(2);
  if (argv.includes('--help') || argv.includes('-h')) {
    process.stdout.write(help);
    return;
  }
  const controller = new AbortController();
  let interrupted = null;
  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    process.once(signal, () => {
      if (interrupted !== null) return;
      interrupted = status;
      controller.abort();
      setTimeout(() => {
        core.endChildren();
        process.exit(status);
      }, INTERRUPT_GRACE_MS);
    });
  }
  let args;
  try {
    args = core.parseArgv(tool, argv);
  } catch (error) {
    print({ success: false, error: error.message, usage: true });
    process.exitCode = 2;
    return;
  }
  const result = await core.run(tool, args, { env: process.env, signal: controller.signal }, { parsed: true });
  if (interrupted !== null) process.exit(interrupted);
  print(result.output);
  process.exitCode = result.exitCode;
}

module.exports = { main };
