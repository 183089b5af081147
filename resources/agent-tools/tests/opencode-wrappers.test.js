'use strict';
// The OpenCode tool files, laid out as a workspace's .opencode folder with a stand-in for the
// @opencode-ai/plugin package, registered the way OpenCode registers them and called against a
// loopback stand-in for the tool API.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const SOURCE = path.join(__dirname, '..', 'OpenCodeTools');
const TOOLS = ['add_asset_to_fcp_event', 'captions_to_fcpxml_titles', 'elevenlabs', 'fcp_captions', 'ffmpeg', 'get_fcpxml',
  'list_fcpxml_projects', 'multimodal_summarizer', 'normalize_fcpxml_times', 'propose_fcpxml_project', 'render_fcpxml_project',
  'search_voice_library', 'validate_fcpxml'];

// The plugin's tool() is the identity and tool.schema is zod; this zod records what was built.
const PLUGIN = `
function schema(kind, extra = {}) {
  const value = { kind, ...extra };
  Object.defineProperty(value, 'describe', { value: (description) => schema(kind, { ...extra, description }) });
  Object.defineProperty(value, 'optional', { value: () => schema(kind, { ...extra, isOptional: true }) });
  return value;
}
export function tool(input) { return input; }
tool.schema = {
  string: () => schema('string'), number: () => schema('number'), boolean: () => schema('boolean'), any: () => schema('any'),
  array: (item) => schema('array', { item: item.kind }), record: () => schema('record'),
};
`;

function workspace() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-opencode-'));
  const tools = path.join(root, '.opencode', 'tools');
  const support = path.join(root, '.opencode', 'tool-support');
  const plugin = path.join(root, '.opencode', 'node_modules', '@opencode-ai', 'plugin');
  for (const folder of [tools, support, plugin]) fs.mkdirSync(folder, { recursive: true });
  for (const name of fs.readdirSync(SOURCE)) {
    fs.copyFileSync(path.join(SOURCE, name), path.join(TOOLS.includes(path.basename(name, '.js')) ? tools : support, name));
  }
  fs.writeFileSync(path.join(plugin, 'package.json'), JSON.stringify({ name: '@opencode-ai/plugin', type: 'module', exports: './index.js' }));
  fs.writeFileSync(path.join(plugin, 'index.js'), PLUGIN);
  return { root, tools };
}

// Every export with description, args and execute: the default one under the file's name, a named
// one x under <file>_x.
async function registered(folder) {
  const found = {};
  for (const file of fs.readdirSync(folder).filter((name) => name.endsWith('.js'))) {
    const stem = path.basename(file, '.js');
    const module = await import(pathToFileURL(path.join(folder, file)).href);
    for (const [key, value] of Object.entries(module)) {
      if (value && value.description && value.args && typeof value.execute === 'function') found[key === 'default' ? stem : stem + '_' + key] = value;
    }
  }
  return found;
}

function stubAPI(answers) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body: Buffer.concat(chunks).toString('utf8') });
      const [status, type, body] = answers[request.url] || [404, 'application/json', '{"success":false,"error":"Not found"}'];
      response.writeHead(status, { 'content-type': type });
      response.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port })));
}

test('the OpenCode tools register under their names with their arguments and reach the tool API', async () => {
  const { root, tools } = workspace();
  const found = await registered(tools);
  assert.deepEqual(Object.keys(found).sort(), TOOLS.map((name) => (name === 'ffmpeg' ? 'ffmpeg_ffmpeg_edit' : name)).sort());
  assert.deepEqual(found.validate_fcpxml.args, {
    fcpxml_path: { kind: 'string', description: 'Workspace-relative .fcpxml file to check (required).' },
    event: { kind: 'string', description: "Event that the importer probe imports into (default: the workspace's event).", isOptional: true },
    project_name: {
      kind: 'string',
      description: 'Name the proposal will give the project: the importer probe then judges the candidate as it will be proposed.',
      isOptional: true,
    },
  });
  assert.equal(found.ffmpeg_ffmpeg_edit.args.batch_inputs.kind, 'array');
  assert.equal(found.search_voice_library.args.add_json.kind, 'record');
  assert.match(found.get_fcpxml.description, /^Read the workspace's current Final Cut library FCPXML/);

  const api = await stubAPI({
    '/final-cut/xml/get': [200, 'application/xml; charset=utf-8', '<fcpxml version="1.11"/>'],
    '/final-cut/xml/validate': [422, 'application/json', JSON.stringify({ success: false, errors: ['FCPXML must include a <project>.'], warnings: [] })],
    '/ffmpeg/execute': [200, 'application/json', JSON.stringify({ success: true, results: [], summary: '0/0 commands succeeded' })],
  });
  const saved = { ...process.env };
  Object.assign(process.env, { QUORVEL_LOCAL_API: 'http://127.0.0.1:' + api.port, QUORVEL_LOCAL_SECRET: 'S3CRET', QUORVEL_WORKSPACE_PATH: root });
  try {
    const context = { sessionID: 'ses_1', worktree: root, directory: root, abort: new AbortController().signal };
    assert.equal(await found.get_fcpxml.execute({}, context), '<fcpxml version="1.11"/>');
    const edited = JSON.parse(await found.ffmpeg_ffmpeg_edit.execute({ command: '-i {input} {stem}.wav', batch_inputs: ['a.mp4'] }, context));
    assert.equal(edited.summary, '0/0 commands succeeded');
    await assert.rejects(found.validate_fcpxml.execute({ fcpxml_path: 'fcp/proposals/a.fcpxml' }, context), (error) => {
      const printed = JSON.parse(error.message);
      return printed.success === false && printed.http_status === 422 && printed.errors[0] === 'FCPXML must include a <project>.' && printed.blocking === true;
    });
    await assert.rejects(found.validate_fcpxml.execute({}, context), /--fcpxml_path is required/);
    for (const request of api.requests) assert.equal(request.headers['x-quorvel-secret'], 'S3CRET');
    assert.deepEqual(JSON.parse(api.requests.find((r) => r.url === '/ffmpeg/execute').body), { command: '-i {input} {stem}.wav', batch_inputs: ['a.mp4'] });
    assert.ok(!api.requests.some((r) => r.body.includes('S3CRET')));
  } finally {
    process.env = saved;
    api.server.close();
  }
});
