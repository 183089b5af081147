'use strict';
// The shared core: options, where the tool API is, and file work confined to the workspace.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const core = require('../OpenCodeTools/utils.js');

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-tools-'));
}

test('command-line options', () => {
  assert.deepEqual(core.parseArgv('propose_fcpxml_project', ['--fcpxml_path', 'fcp/proposals/a.fcpxml', '--project_name=Cut', '--no_import']),
    { fcpxml_path: 'fcp/proposals/a.fcpxml', project_name: 'Cut', no_import: true });
  assert.deepEqual(core.parseArgv('normalize_fcpxml_times', ['--fcpxml_path', 'a.fcpxml', '--fps', '25']), { fcpxml_path: 'a.fcpxml', fps: 25 });
  assert.deepEqual(core.parseArgv('elevenlabs', ['--path', 'voices', '--body_json', '{"a": 1}']), { path: 'voices', body_json: { a: 1 } });
  const refused = [
    ['validate_fcpxml', ['--fcpxml_path', 'a.fcpxml', '--bogus', '1'], 'Unknown option --bogus.'],
    ['validate_fcpxml', [], '--fcpxml_path is required.'],
    ['validate_fcpxml', ['--fcpxml_path'], '--fcpxml_path needs a value.'],
    ['validate_fcpxml', ['--fcpxml_path', '  '], '--fcpxml_path is required.'],
    ['validate_fcpxml', ['a.fcpxml'], 'Unexpected argument "a.fcpxml"; options are --name value.'],
    ['normalize_fcpxml_times', ['--fcpxml_path', 'a', '--fps', 'fast'], '--fps must be a number.'],
    ['elevenlabs', ['--path', 'x', '--body_json', '{'], '--body_json must be valid JSON.'],
    ['propose_fcpxml_project', ['--fcpxml_path', 'a', '--project_name', 'b', '--no_import=maybe'],
      '--no_import is a switch: give it without a value, or as true or false.'],
    ['list_fcpxml_projects', ['--event', 'a', '--event', 'b'], '--event is given twice.'],
  ];
  for (const [tool, argv, message] of refused) {
    assert.throws(() => core.parseArgv(tool, argv), (error) => error instanceof core.UsageError && error.message === message && error.exitCode === 2, argv.join(' '));
  }
});

test('the tool API address: environment, runtime bridge, then local_api.json; loopback only', () => {
  const home = scratch();
  const bridge = path.join(home, 'bridge.json');
  fs.writeFileSync(bridge, JSON.stringify({ local_api: 'http://localhost:4100', local_secret: 'BRIDGE', workspace_path: home }));
  fs.mkdirSync(path.join(home, 'data', 'Quorvel'), { recursive: true });
  fs.writeFileSync(path.join(home, 'data', 'Quorvel', 'local_api.json'), JSON.stringify({ port: 4200, secret: 'FILE' }));
  const at = (env) => {
    const found = core.endpoint({ env: { HOME: home, XDG_DATA_HOME: path.join(home, 'data'), ...env } });
    return [found.url.origin, found.secret];
  };
  assert.deepEqual(at({ QUORVEL_LOCAL_API: 'http://127.0.0.1:4000', QUORVEL_LOCAL_SECRET: 'ENV', QUORVEL_RUNTIME_CONFIG_PATH: bridge }),
    ['http://127.0.0.1:4000', 'ENV']);
  assert.deepEqual(at({ QUORVEL_RUNTIME_CONFIG_PATH: bridge }), ['http://localhost:4100', 'BRIDGE']);
  assert.deepEqual(at({}), ['http://127.0.0.1:4200', 'FILE']);
  assert.deepEqual(at({ QUORVEL_LOCAL_SECRET: 'ENV' }), ['http://127.0.0.1:4200', 'ENV']);
  assert.deepEqual(at({ QUORVEL_LOCAL_API: 'http://[::1]:4300' }), ['http://[::1]:4300', '']);
  for (const address of ['http://example.com:4000', 'https://127.0.0.1:4000', 'http://10.0.0.1:80', 'http://user:pw@localhost:1']) {
    assert.throws(() => at({ QUORVEL_LOCAL_API: address }), /^Error: Quorvel tool API is unavailable: refusing the address/, address);
  }
  assert.throws(() => core.endpoint({ env: { HOME: path.join(home, 'nowhere') } }),
    { message: 'Quorvel tool API is unavailable: no QUORVEL_LOCAL_API, runtime bridge or local_api.json.' });
});

test('workspace paths are resolved through links and stay inside the workspace', () => {
  const root = scratch();
  const outside = scratch();
  fs.mkdirSync(path.join(root, 'assets'));
  fs.writeFileSync(path.join(root, 'assets', 'a.txt'), 'a');
  fs.symlinkSync(outside, path.join(root, 'escape'));
  const ctx = { env: { QUORVEL_WORKSPACE_PATH: root } };
  const real = fs.realpathSync(root);
  assert.equal(core.resolveInWorkspace(ctx, 'assets/a.txt', { mustExist: true }), path.join(real, 'assets', 'a.txt'));
  assert.equal(core.resolveInWorkspace(ctx, path.join(root, 'new', 'b.txt')), path.join(real, 'new', 'b.txt'));
  for (const escape of ['../x', 'escape/x', 'escape', '/etc/passwd']) {
    assert.throws(() => core.resolveInWorkspace(ctx, escape), { message: 'Path is outside the workspace: ' + escape });
  }
  assert.throws(() => core.resolveInWorkspace(ctx, 'assets/none.txt', { mustExist: true }), { message: 'File not found: assets/none.txt' });
});

test('FCPXML is only written in the snapshot area, and a refused new file is not left behind', async () => {
  const root = scratch();
  const ctx = { env: { QUORVEL_WORKSPACE_PATH: root, QUORVEL_LOCAL_API: 'http://127.0.0.1:1' } };
  await assert.rejects(core.writeFcpxml(ctx, 'edits/cut.fcpxml', '<fcpxml/>'), /Refusing to read\/write shared snapshot path 'edits\/cut.fcpxml'/);
  await assert.rejects(core.writeFcpxml(ctx, 'fcp/proposals/../../x.fcpxml', '<fcpxml/>'), /Refusing/);
  await assert.rejects(core.writeFcpxml(ctx, 'fcp/proposals/cut.fcpxml', '<fcpxml/>'), /Quorvel tool API is unavailable/);
  assert.equal(fs.existsSync(path.join(root, 'fcp', 'proposals', 'cut.fcpxml')), false);
});

test('a write clears what killed writes of the same file left, and nothing else', () => {
  const root = scratch();
  const file = path.join(root, 'voice.json');
  const old = new Date(Date.now() - 3600 * 1000);
  const leftover = (name, stamp) => {
    fs.writeFileSync(path.join(root, name), 'half');
    if (stamp) fs.utimesSync(path.join(root, name), stamp, stamp);
    return name;
  };
  leftover('.voice.json.0123456789ab.tmp', old);
  const fresh = leftover('.voice.json.ba9876543210.tmp');
  const another = leftover('.other.json.0123456789ab.tmp', old);
  const notOurs = leftover('.voice.json.notours.tmp', old);
  core.atomicWrite(file, 'whole');
  assert.equal(fs.readFileSync(file, 'utf8'), 'whole');
  assert.deepEqual(fs.readdirSync(root).sort(), [another, notOurs, fresh, 'voice.json'].sort());
});
