'use strict';
// The command-line side of every workspace tool script: --help, the options through the shared
// option table, the tool itself, one JSON object (or get_fcpxml's FCPXML) on standard output,
// and the exit status (0 success, 1 failure, 2 usage error). An interrupt ends the child
// processes a tool started, with their whole process groups.

const core = require('./utils.js');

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
  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    process.once(signal, () => {
      controller.abort();
      core.endChildren();
      process.exit(status);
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
  print(result.output);
  process.exitCode = result.exitCode;
}

module.exports = { main };
