'use strict';
// The editor tools run `quorvel` in the workspace for as long as it takes; only the agent's own
// cancel ends the command, with the processes it started.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const core = require('../OpenCodeTools/utils.js');

// A stand-in `quorvel` that starts a helper of its own, notes both process ids and answers only
// once it is sent SIGUSR1, however long that takes.
function standIn(root) {
  const cli = path.join(root, 'quorvel');
  fs.writeFileSync(cli, `#!${process.execPath}
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const helper = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1 << 30)'], { stdio: 'ignore' });
process.on('SIGUSR1', () => {
  helper.kill('SIGKILL');
  const printed = JSON.stringify({ success: true, args: process.argv.slice(2) });
  process.stdout.write(printed, () => process.exit(0));
});
fs.writeFileSync(${JSON.stringify(path.join(root, 'starting'))}, JSON.stringify([process.pid, helper.pid]));
fs.renameSync(${JSON.stringify(path.join(root, 'starting'))}, ${JSON.stringify(path.join(root, 'started'))});
setInterval(() => {}, 1 << 30);
`, { mode: 0o755 });
  return cli;
}

async function until(condition) {
  while (!condition()) await new Promise((resolve) => setImmediate(resolve));
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (_) {
    return false;
  }
}

function context(root, signal) {
  return { env: { PATH: process.env.PATH, QUORVEL_CLI: standIn(root), QUORVEL_WORKSPACE_PATH: root }, sessionID: 'ses_1', signal };
}

const CALLS = [
  { tool: 'get_draft', args: {}, command: ['draft', 'get'] },
  { tool: 'edit_draft', args: { yaml_file: 'draft.yaml' }, command: ['draft', 'edit', '--yaml-file', 'draft.yaml'] },
  { tool: 'validate_draft', args: { yaml_file: 'draft.yaml' }, command: ['draft', 'validate', '--yaml-file', 'draft.yaml'] },
  { tool: 'render_draft', args: {}, command: ['draft', 'render'] },
  { tool: 'captions', args: { input_file: 'a.wav' }, command: ['captions', '--input-file', 'a.wav'] },
  { tool: 'clean_voice', args: { input_file: 'a.wav' }, command: ['clean-voice', '--input-file', 'a.wav'] },
  { tool: 'lakefs_control', args: { command: 'branch list' }, command: ['cloud', 'branch', 'list'] },
];

test('an editor command still running hours on is waited for and its answer given back', async (t) => {
  for (const call of CALLS) {
    const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-editor-command-')));
    t.mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const running = core.run(call.tool, call.args, context(root), { parsed: true });
      await until(() => fs.existsSync(path.join(root, 'started')));
      const [pid] = JSON.parse(fs.readFileSync(path.join(root, 'started'), 'utf8'));
      t.mock.timers.tick(3 * 3600 * 1000);
      process.kill(pid, 'SIGUSR1');
      const result = await running;
      const printed = typeof result.output === 'string' ? JSON.parse(result.output) : result.output;
      assert.deepEqual([result.exitCode, printed], [0, { success: true, args: call.command }], call.tool);
    } finally {
      t.mock.timers.reset();
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
});

test("the agent's cancel ends an editor command and the processes it started", async () => {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-editor-command-')));
  try {
    const abort = new AbortController();
    const running = core.run('render_draft', {}, context(root, abort.signal), { parsed: true });
    await until(() => fs.existsSync(path.join(root, 'started')));
    const [pid, helper] = JSON.parse(fs.readFileSync(path.join(root, 'started'), 'utf8'));
    abort.abort();
    const result = await running;
    assert.equal(result.output.exit_status, 124);
    assert.match(result.output.error, /quorvel was cancelled\.$/);
    assert.equal(alive(pid), false);
    await until(() => !alive(helper));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
