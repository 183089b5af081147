'use strict';
// The core of Quorvel's workspace tools, shared by the command-line scripts (.quorvel/tools) and
// the OpenCode tools (.opencode/tools): where the tool API is, requests to it, file work that
// stays inside the workspace, the one option table of every tool, and the tools themselves.
//
// Only Node.js built-ins. The FCPXML modules are loaded inside the functions that need them, so
// this file also works with only elevenlabs_proxy_core.js beside it.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');

const MAX_CONFIG_BYTES = 1024 * 1024;
const MAX_TEXT_BYTES = 256 * 1024 * 1024;
const MAX_UPLOAD_BYTES = 512 * 1024 * 1024;
const MAX_ANSWER_BYTES = 1024 * 1024 * 1024;
const MAX_CHILD_OUTPUT = 64 * 1024;
const UNAVAILABLE = 'Quorvel tool API is unavailable: ';
const DEFAULT_IMPORT_EVENT = 'Quorvel Imports';
const SNAPSHOT_AREAS = ['fcp/snapshots/', 'fcp/proposals/', 'fcp/threads/'];

// A failure the tool reports: exit status 1 (2 for usage errors) and the fields to print.
class ToolError extends Error {
  constructor(message, fields = {}, exitCode = 1) {
    super(message);
    this.fields = fields;
    this.exitCode = exitCode;
  }
}

class UsageError extends ToolError {
  constructor(message) {
    super(message, { usage: true }, 2);
  }
}

function text(value) {
  return typeof value === 'string' ? value.trim() : '';
}

// ---- Files -----------------------------------------------------------------------------------

function readBoundedFile(file, limit) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch (error) {
    throw new ToolError('File not found: ' + file);
  }
  if (!stat.isFile()) throw new ToolError('Not a regular file: ' + file);
  if (stat.size > limit) throw new ToolError('File is larger than ' + limit + ' bytes: ' + file);
  return fs.readFileSync(file);
}

function readJSONFile(file) {
  try {
    const stat = fs.statSync(file);
    if (!stat.isFile() || stat.size > MAX_CONFIG_BYTES) return null;
    const value = JSON.parse(fs.readFileSync(file, 'utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch (_) {
    return null;
  }
}

// Written beside the target and renamed over it, so a reader never sees half a file.
function atomicWrite(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temporary = path.join(path.dirname(file), '.' + path.basename(file) + '.' + crypto.randomBytes(6).toString('hex') + '.tmp');
  try {
    fs.writeFileSync(temporary, data, { mode: 0o644, flag: 'wx' });
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw new ToolError('Cannot write ' + file + ': ' + error.message);
  }
}

// ---- Where things are ------------------------------------------------------------------------

// The runtime bridge of an OpenCode server (.opencode/quorvel-runtime.json).
function runtimeBridge(env) {
  const file = text(env.QUORVEL_RUNTIME_CONFIG_PATH);
  return (file && readJSONFile(file)) || {};
}

// The application's support folder, as the prompt hook finds it.
function supportFolder(env) {
  const dataHome = env.XDG_DATA_HOME;
  const root = dataHome && path.isAbsolute(dataHome) ? dataHome : path.join(env.HOME || os.homedir(), '.local', 'share');
  return path.join(root, 'Quorvel');
}

function isLoopbackHost(hostname) {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return host === 'localhost' || host === '::1' || /^127(\.\d{1,3}){3}$/.test(host);
}

// The tool API's address and secret: the environment, else the runtime bridge, else
// local_api.json. Only a loopback http address is accepted: the secret never leaves the machine.
function endpoint(ctx) {
  const env = ctx.env;
  const bridge = runtimeBridge(env);
  let base = text(env.QUORVEL_LOCAL_API) || text(bridge.local_api);
  let secret = text(env.QUORVEL_LOCAL_SECRET) || text(bridge.local_secret);
  if (!base) {
    const config = readJSONFile(path.join(supportFolder(env), 'local_api.json'));
    if (config && Number.isInteger(config.port) && config.port > 0 && config.port <= 65535) {
      base = 'http://127.0.0.1:' + config.port;
      if (!secret) secret = text(config.secret);
    }
  }
  if (!base) throw new ToolError(UNAVAILABLE + 'no QUORVEL_LOCAL_API, runtime bridge or local_api.json.');
  let url;
  try {
    url = new URL(base);
  } catch (_) {
    throw new ToolError(UNAVAILABLE + 'the address ' + base + ' is not a URL.');
  }
  if (url.protocol !== 'http:' || !isLoopbackHost(url.hostname) || url.username || url.password) {
    throw new ToolError(UNAVAILABLE + 'refusing the address ' + url.protocol + '//' + url.host + ', which is not a loopback http address.');
  }
  return { url, secret };
}

function realFolder(folder) {
  try {
    return fs.realpathSync(folder);
  } catch (_) {
    return path.resolve(folder);
  }
}

// The workspace folder local file work is confined to.
function workspaceRoot(ctx) {
  if (!ctx.workspace) {
    const env = ctx.env;
    const chosen = text(env.QUORVEL_WORKSPACE_PATH) || text(env.QUORVEL_PROJECT_DIR) || text(runtimeBridge(env).workspace_path)
      || text(ctx.worktree) || process.cwd();
    ctx.workspace = realFolder(chosen);
  }
  return ctx.workspace;
}

// An absolute path of the deepest part of `target` that exists, links resolved, with the rest
// appended: what the path really names.
function realTarget(target) {
  let existing = target;
  const rest = [];
  for (;;) {
    try {
      return path.join(fs.realpathSync(existing), ...rest);
    } catch (_) {
      const parent = path.dirname(existing);
      if (parent === existing) return target;
      rest.unshift(path.basename(existing));
      existing = parent;
    }
  }
}

// A workspace path (relative, or absolute inside the workspace) resolved with links followed and
// checked to stay inside the workspace.
function resolveInWorkspace(ctx, given, { mustExist = false } = {}) {
  const value = text(given);
  if (!value) throw new ToolError('A workspace path is required.');
  const root = workspaceRoot(ctx);
  const resolved = realTarget(path.resolve(root, value));
  if (resolved !== root && !resolved.startsWith(root + path.sep)) throw new ToolError('Path is outside the workspace: ' + value);
  if (mustExist && !fs.existsSync(resolved)) throw new ToolError('File not found: ' + value);
  return resolved;
}

// What the workspace keeps for itself: its record, the agent's instructions and chat records,
// the library's current export, the deployed tools. No tool writes there.
// An editor project's YAML and record change only through the open editor's merge.
const KEPT_FILES = ['workspace.json', 'ASSET_MANIFEST.md', 'CLAUDE.md', 'AGENTS.md', 'FCPXML_SPEC.md',
  'fcp/current_library.fcpxml', 'fcp/current_project.fcpxml', '.current_spec.yaml', '.project_metadata.json'];
const KEPT_FOLDERS = ['.quorvel', '.opencode', '.claude', '.codex', '.git', 'fcp/threads', '.spec_history'];

// A path a tool writes to, inside the workspace and outside what the workspace keeps.
function writablePath(ctx, given) {
  const file = resolveInWorkspace(ctx, given);
  const relative = workspaceRelative(ctx, file);
  const lower = relative.toLowerCase();
  if (relative === '' || KEPT_FILES.some((kept) => lower === kept.toLowerCase())
    || KEPT_FOLDERS.some((kept) => lower === kept.toLowerCase() || lower.startsWith(kept.toLowerCase() + '/'))) {
    throw new ToolError('Refusing to write ' + (relative || given) + ': the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/.');
  }
  return { file, relative };
}

// A file a tool writes: a writable path, and no existing file unless the caller asked to
// replace it.
function outputTarget(ctx, given, { overwrite = false } = {}) {
  const { file, relative } = writablePath(ctx, given);
  let stat = null;
  try {
    stat = fs.lstatSync(file);
  } catch (_) {
    // A new file.
  }
  if (stat && stat.isDirectory()) throw new ToolError('Refusing to write ' + relative + ': it is a folder.');
  if (stat && !overwrite) throw new ToolError(relative + ' already exists; give --overwrite to replace it, or choose another --output.');
  return file;
}

function workspaceRelative(ctx, file) {
  return path.relative(workspaceRoot(ctx), file).split(path.sep).join('/');
}

function readWorkspaceText(ctx, given) {
  const file = resolveInWorkspace(ctx, given, { mustExist: true });
  return readBoundedFile(file, MAX_TEXT_BYTES).toString('utf8');
}

function workspaceMetadata(ctx) {
  return readJSONFile(path.join(workspaceRoot(ctx), 'workspace.json')) || {};
}

function libraryPath(ctx) {
  const host = workspaceMetadata(ctx).host || {};
  const library = text(ctx.env.QUORVEL_FCP_LIBRARY_PATH) || text(host.libraryPath);
  if (!library) throw new ToolError('No Final Cut library is bound to this workspace.');
  return library;
}

function quorvelCLI(ctx) {
  const cli = text(ctx.env.QUORVEL_CLI) || text(runtimeBridge(ctx.env).quorvel_cli);
  try {
    fs.accessSync(cli, fs.constants.X_OK);
    if (cli && fs.statSync(cli).isFile()) return cli;
  } catch (_) {
    // Reported below.
  }
  throw new ToolError('QuorvelCLI is not available to this tool.');
}

// ---- The tool API ----------------------------------------------------------------------------

function sessionHeader(ctx) {
  return text(ctx.sessionID) || text(ctx.env.QUORVEL_FCP_THREAD_ID);
}

// One request to the tool API. No client time-out: the routes bound their own work, and a
// proposal may take minutes. Gives {status, headers, body (Buffer)}.
function request(ctx, method, route, body, { contentType = 'application/json', session = false } = {}) {
  const { url, secret } = endpoint(ctx);
  const headers = {};
  if (secret) headers['x-quorvel-secret'] = secret;
  if (body !== undefined) {
    headers['content-type'] = contentType;
    headers['content-length'] = Buffer.byteLength(body);
  }
  const sessionID = session ? sessionHeader(ctx) : '';
  if (sessionID) headers['x-quorvel-session'] = sessionID;
  const basePath = url.pathname.replace(/\/+$/, '');
  return new Promise((resolve, reject) => {
    const outgoing = http.request({
      host: url.hostname.replace(/^\[|\]$/g, ''),
      port: url.port || 80,
      path: basePath + route,
      method,
      headers,
      agent: false,
      signal: ctx.signal,
    }, (incoming) => {
      const chunks = [];
      let size = 0;
      incoming.on('data', (chunk) => {
        size += chunk.length;
        if (size > MAX_ANSWER_BYTES) {
          incoming.destroy(new Error('the answer is larger than ' + MAX_ANSWER_BYTES + ' bytes'));
          return;
        }
        chunks.push(chunk);
      });
      incoming.on('end', () => resolve({ status: incoming.statusCode, headers: incoming.headers, body: Buffer.concat(chunks) }));
      incoming.on('error', (error) => reject(new ToolError(UNAVAILABLE + error.message)));
    });
    outgoing.on('error', (error) => {
      reject(error.name === 'AbortError' ? new ToolError('The request was cancelled.') : new ToolError(UNAVAILABLE + error.message));
    });
    outgoing.end(body);
  });
}

// Large texts the agent already has on disk are not printed again.
const BULKY_FIELDS = ['fcpxml', 'proposal_fcpxml', 'resolved_fcpxml'];

function withoutBulk(object) {
  const copy = { ...object };
  for (const field of BULKY_FIELDS) delete copy[field];
  return copy;
}

function parsedAnswer(answer) {
  const raw = answer.body.toString('utf8');
  try {
    const value = JSON.parse(raw);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch (_) {
    // Not JSON: passed on as text.
  }
  return { error: raw.trim().slice(0, 2000) || 'HTTP ' + answer.status };
}

// A route's refusal passed on with its status and its own fields.
function routeError(answer, object) {
  const message = typeof object.error === 'string' ? object.error
    : Array.isArray(object.errors) && object.errors.length ? object.errors.join(' ') : 'HTTP ' + answer.status;
  const fields = withoutBulk(object);
  delete fields.success;
  return new ToolError(message, { http_status: answer.status, ...fields });
}

// POST a JSON body; gives the answer's JSON object, throws the route's refusal.
async function callJSON(ctx, route, body, options = {}) {
  const answer = await request(ctx, 'POST', route, Buffer.from(JSON.stringify(body || {}), 'utf8'), options);
  const object = parsedAnswer(answer);
  if (answer.status < 200 || answer.status >= 300) throw routeError(answer, object);
  return object;
}

// The workspace's current library FCPXML, as this turn exported it.
async function libraryFcpxml(ctx) {
  const answer = await request(ctx, 'POST', '/final-cut/xml/get', Buffer.from('{}'));
  if (answer.status !== 200) throw routeError(answer, parsedAnswer(answer));
  return answer.body.toString('utf8');
}

// The FCPXML target as the edit route names it (workspace-relative, in the snapshot area), or the
// edit route's own refusal.
function snapshotAreaPath(ctx, given) {
  let value = text(given);
  if (path.isAbsolute(value)) {
    const resolved = realTarget(value);
    const root = workspaceRoot(ctx);
    if (resolved.startsWith(root + path.sep)) value = workspaceRelative(ctx, resolved);
  }
  const normalized = value.split('/').filter((piece) => piece && piece !== '.').join('/');
  const lower = normalized.toLowerCase();
  if (!value.includes('..') && lower.endsWith('.fcpxml') && SNAPSHOT_AREAS.some((area) => lower.startsWith(area))) return normalized;
  throw new ToolError("Refusing to read/write shared snapshot path '" + (value || given) + "'. Use fcp/threads/<threadID>/…, fcp/snapshots/, or fcp/proposals/.");
}

// Writes FCPXML through the edit route, which canonicalises and validates it and, for a session,
// merges it with what others wrote since the session's last write. A tool that rewrites the very
// file it has just read writes without the session: its basis is the file as it found it, and the
// agent's own edits on disk are not another writer's. The route edits existing files only, so a
// new target is first written locally, and removed again when the route refuses the document.
async function writeFcpxml(ctx, target, fcpxml, { session = true } = {}) {
  const relative = snapshotAreaPath(ctx, target);
  const file = resolveInWorkspace(ctx, relative);
  const created = !fs.existsSync(file);
  if (created) atomicWrite(file, fcpxml);
  try {
    return withoutBulk(await callJSON(ctx, '/final-cut/xml/edit', { fcpxml, fcpxml_path: relative }, { session }));
  } catch (error) {
    if (created) fs.rmSync(file, { force: true });
    throw error;
  }
}

// Whether a tool that read `source` writes its result back over it.
function rewritesSource(ctx, source, output) {
  return output === undefined || realTarget(path.resolve(workspaceRoot(ctx), output)) === realTarget(path.resolve(workspaceRoot(ctx), source));
}

// Authoring times to rational times through the normalize route, then the edit route.
async function normalizeAndWrite(ctx, fcpxml, source, output) {
  const normalized = await callJSON(ctx, '/final-cut/xml/normalize-times', { fcpxml });
  const written = await writeFcpxml(ctx, output || source, normalized.fcpxml, { session: !rewritesSource(ctx, source, output) });
  return { ...written, conversion_count: normalized.conversion_count, conversions: normalized.conversions };
}

// ---- Child processes -------------------------------------------------------------------------

const activeChildren = new Set();

function endGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch (_) {
    // Already gone.
  }
}

// Ends every child process group a tool started (on interrupt).
function endChildren() {
  for (const child of activeChildren) endGroup(child, 'SIGKILL');
}

function tail(buffer) {
  const value = buffer.toString('utf8');
  return value.length > MAX_CHILD_OUTPUT ? value.slice(-MAX_CHILD_OUTPUT) : value;
}

// Runs a program in its own process group with a deadline; the whole group ends on time-out or
// when the tool is cancelled. Gives {status, output} (the tail of both streams), and with
// `stdoutLimit` also `stdout`, the whole standard output up to that many bytes (more ends the
// program). Throws when it could not start.
function runChild(ctx, program, args, { deadlineSeconds, cwd, env, stdoutLimit }) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd, detached: true, stdio: ['ignore', 'pipe', 'pipe'], env: env || ctx.env });
    const chunks = [];
    let size = 0;
    let lastStream = null;
    // Each stream keeps its own lines: where the other stream takes over in the middle of a
    // line, a line break goes between them, so that a reason on one is never glued to the
    // last words of the other.
    const collectFrom = (stream) => (chunk) => {
      const previous = chunks.length ? chunks[chunks.length - 1] : null;
      if (lastStream && lastStream !== stream && previous && previous[previous.length - 1] !== 0x0a) chunks.push(Buffer.from('\n'));
      lastStream = stream;
      chunks.push(chunk);
      size += chunk.length;
      while (size > 4 * MAX_CHILD_OUTPUT && chunks.length > 1) size -= chunks.shift().length;
    };
    const collect = collectFrom('stdout');
    const kept = [];
    let keptSize = 0;
    if (stdoutLimit) {
      child.stdout.on('data', (chunk) => {
        keptSize += chunk.length;
        if (keptSize > stdoutLimit) stop('wrote more than ' + stdoutLimit + ' bytes');
        else kept.push(chunk);
      });
    } else {
      child.stdout.on('data', collect);
    }
    child.stderr.on('data', collectFrom('stderr'));
    let reason = null;
    const stop = (why) => {
      if (reason) return;
      reason = why;
      endGroup(child, 'SIGTERM');
      setTimeout(() => endGroup(child, 'SIGKILL'), 5000).unref();
    };
    const timer = setTimeout(() => stop('timed out after ' + deadlineSeconds + ' seconds'), deadlineSeconds * 1000);
    const onAbort = () => stop('was cancelled');
    if (ctx.signal) ctx.signal.addEventListener('abort', onAbort, { once: true });
    activeChildren.add(child);
    const finish = () => {
      clearTimeout(timer);
      activeChildren.delete(child);
      if (ctx.signal) ctx.signal.removeEventListener('abort', onAbort);
    };
    child.on('error', (error) => {
      finish();
      reject(new ToolError('Cannot run ' + path.basename(program) + ': ' + error.message));
    });
    child.on('close', (code, signal) => {
      finish();
      const output = tail(Buffer.concat(chunks)).trim();
      const stdout = stdoutLimit ? Buffer.concat(kept) : undefined;
      if (reason) resolve({ status: 124, output: (output ? output + '\n' : '') + path.basename(program) + ' ' + reason + '.', stdout });
      else resolve({ status: code === null ? 128 + (os.constants.signals[signal] || 0) : code, output, stdout });
    });
  });
}

// Why a QuorvelCLI run failed, in one line: the last line it wrote (quorvel prints its reason
// last, as "quorvel: ...", the prefix taken off), else its exit status; at most 400 characters.
// The background agent reads a run the same way (one table of cases tests both).
function failureLine(output, status) {
  const trimmed = output.trim();
  if (!trimmed) return 'exit code ' + status;
  let line = trimmed.slice(trimmed.lastIndexOf('\n') + 1).trim();
  const prefix = 'quorvel: ';
  if (line.startsWith(prefix) && line.length > prefix.length) line = line.slice(prefix.length).trim();
  return line.length > 400 ? line.slice(0, 399) + '\u2026' : line;
}

// The whole output of a failed run, kept in .quorvel/logs/tools.log for whoever looks into it.
function logFailure(ctx, what, status, output) {
  try {
    const folder = path.join(workspaceRoot(ctx), '.quorvel', 'logs');
    fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, 'tools.log');
    fs.appendFileSync(file, new Date().toISOString() + ' ' + what + ' failed with exit status ' + status + ':\n' + output + '\n\n');
    return workspaceRelative(ctx, file);
  } catch (_) {
    return null;
  }
}

async function runQuorvelCLI(ctx, args, deadlineSeconds) {
  const cli = quorvelCLI(ctx);
  const run = await runChild(ctx, cli, args, { deadlineSeconds, cwd: workspaceRoot(ctx) });
  if (run.status !== 0) {
    const what = 'QuorvelCLI ' + args.slice(0, 2).join(' ');
    const log = logFailure(ctx, what, run.status, run.output);
    throw new ToolError(what + ' failed: ' + failureLine(run.output, run.status), { exit_status: run.status, log_path: log });
  }
  return run.output;
}

// ---- The editor's commands -------------------------------------------------------------------

const MAX_DRAFT_BYTES = 16 * 1024 * 1024;

function draftSession(ctx) {
  return text(ctx.sessionID) || text(ctx.env.QUORVEL_DRAFT_SESSION_ID);
}

// Runs `$QUORVEL_CLI <args>` in the workspace, naming the workspace and the draft session; gives
// the printed JSON object (the printed text itself with `raw`), throws the command's refusal.
async function runEditorCommand(ctx, args, deadlineSeconds, { raw = false } = {}) {
  const cli = quorvelCLI(ctx);
  const root = workspaceRoot(ctx);
  const env = { ...ctx.env, QUORVEL_WORKSPACE_PATH: root };
  const session = draftSession(ctx);
  if (session) env.QUORVEL_DRAFT_SESSION_ID = session;
  else delete env.QUORVEL_DRAFT_SESSION_ID;
  const run = await runChild(ctx, cli, args, { deadlineSeconds, cwd: root, env, stdoutLimit: MAX_DRAFT_BYTES + MAX_CHILD_OUTPUT });
  const printed = run.stdout.toString('utf8');
  if (run.status === 0 && raw) return printed;
  let object = null;
  try {
    object = JSON.parse(printed);
  } catch (_) {
    // Reported below with the command's own output.
  }
  if (run.status === 0 && object && typeof object === 'object' && !Array.isArray(object)) return object;
  if (object && typeof object.error === 'string') {
    const fields = { ...object };
    for (const key of ['success', 'error', 'usage']) delete fields[key];
    throw new ToolError(object.error, { exit_status: run.status, ...fields });
  }
  throw new ToolError('quorvel ' + args.slice(0, 2).join(' ') + ' failed: ' + failureLine(run.output, run.status),
    { exit_status: run.status });
}

// ---- Generation ----------------------------------------------------------------------------

const GENERATE_CATALOGUE = 'GenerateToolsAgent.json';
const OUTPUT_EXTENSIONS = { image: ['png', 'jpg', 'jpeg', 'webp'], video: ['mp4', 'mov', 'm4v', 'webm'],
  audio: ['mp3', 'm4a', 'wav', 'aac'], sticker: ['mov', 'webm', 'gif', 'png'] };

// The task list deployed beside the tools.
function generateCatalogue(ctx) {
  const catalogue = readJSONFile(ctx.generateCatalogue || path.join(__dirname, GENERATE_CATALOGUE));
  if (!catalogue || !Array.isArray(catalogue.tasks)) throw new ToolError(GENERATE_CATALOGUE + ' is missing or unreadable beside generate.js.');
  return catalogue.tasks;
}

function generateTask(tasks, given) {
  const names = tasks.map((task) => task.task).join(', ');
  if (!given) throw new UsageError('--task is required: one of ' + names + '.');
  const task = tasks.find((entry) => entry.task === given)
    || tasks.find((entry) => entry.family === given && entry.default_for_family)
    || tasks.find((entry) => entry.family === given);
  if (!task) throw new UsageError('Unknown task ' + JSON.stringify(given) + '; tasks are ' + names + '.');
  return task;
}

function generateModel(task, given) {
  const models = task.models.map((model) => model.model);
  if (given) {
    if (!models.includes(given)) throw new UsageError('Task ' + task.task + ' has no model ' + JSON.stringify(given) + '; models are ' + models.join(', ') + '.');
    return given;
  }
  if (models.length === 1) return models[0];
  throw new UsageError('Task ' + task.task + ' offers more than one model: pass --model (' + models.join(', ') + ').');
}

function generateDestination(ctx, task, given) {
  const { relative } = writablePath(ctx, given);
  const extension = path.extname(relative).slice(1).toLowerCase();
  const allowed = OUTPUT_EXTENSIONS[task.output_type] || [task.file_extension];
  if (extension && !allowed.includes(extension)) {
    throw new UsageError('--filepath ' + relative + ' does not fit the ' + task.output_type + ' output of ' + task.task + ' (use .' + allowed.join(', .') + ').');
  }
  outputTarget(ctx, relative);
  return relative + (extension ? '' : '.' + task.file_extension);
}

// An asset input: an existing regular file under assets/, given workspace-relative.
function generateAssetInput(ctx, id, value, { allowURL = false } = {}) {
  const given = text(value);
  if (allowURL && /^https?:\/\//i.test(given)) return given;
  const file = resolveInWorkspace(ctx, given, { mustExist: true });
  const relative = workspaceRelative(ctx, file);
  if (!relative.startsWith('assets/')) throw new UsageError('Input ' + id + ' must be a file under assets/: ' + given);
  if (!fs.statSync(file).isFile()) throw new UsageError('Input ' + id + ' is not a regular file: ' + given);
  return relative;
}

// The checked request of a generate call: task, model, destination and inputs by id.
function generateRequest(args, ctx) {
  const task = generateTask(generateCatalogue(ctx), text(args.task));
  const model = generateModel(task, text(args.model));
  const given = args.inputs === undefined ? {} : args.inputs;
  if (!given || typeof given !== 'object' || Array.isArray(given)) throw new UsageError('--inputs must be a JSON object of input ids and values.');
  const inputs = {};
  for (const [id, value] of Object.entries(given)) {
    const spec = task.inputs.find((input) => input.id === id);
    if (!spec) throw new UsageError('Task ' + task.task + ' has no input ' + JSON.stringify(id) + '; inputs are ' + task.inputs.map((i) => i.id).join(', ') + '.');
    inputs[id] = spec.type === 'asset' ? generateAssetInput(ctx, id, value) : value;
  }
  if (args.input_path_or_url !== undefined) {
    if (task.family !== 'remove_background') throw new UsageError('--input_path_or_url belongs to remove_background only.');
    inputs[task.inputs[0].id] = generateAssetInput(ctx, task.inputs[0].id, args.input_path_or_url, { allowURL: true });
  }
  const missing = task.inputs.filter((input) => input.required && (inputs[input.id] === undefined || inputs[input.id] === ''));
  if (missing.length) throw new UsageError('Task ' + task.task + ' needs ' + missing.map((input) => input.id).join(', ') + '.');
  return { task: task.task, model, filepath: generateDestination(ctx, task, args.filepath), inputs };
}

// The words of a command line as a shell splits them: blanks separate, single and double quotes
// group, a backslash outside single quotes takes the next character as it is. Nothing is run
// through a shell.
function splitWords(line) {
  const words = [];
  let word = null;
  let quote = null;
  const value = String(line);
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (quote === "'") {
      if (c === "'") quote = null;
      else word += c;
    } else if (c === '\\' && i + 1 < value.length) {
      word = (word || '') + value[++i];
    } else if (quote === '"') {
      if (c === '"') quote = null;
      else word += c;
    } else if (c === "'" || c === '"') {
      quote = c;
      word = word || '';
    } else if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else {
      word = (word || '') + c;
    }
  }
  if (quote) throw new UsageError('--command has an unclosed ' + quote + ' quote.');
  if (word !== null) words.push(word);
  return words;
}

// Quoted for the command text of the ffmpeg route, which splits it as a shell would.
function shellQuote(value) {
  return "'" + String(value).replace(/'/g, "'\\''") + "'";
}

// What ffprobe says about a media file: {duration, hasVideo, hasAudio, width, height, rate, formatName}.
async function probeMedia(ctx, file) {
  const answer = await callJSON(ctx, '/ffmpeg/execute', {
    use_ffprobe: true,
    command: '-v error -show_entries format=duration,format_name:stream=codec_type,codec_name,width,height,r_frame_rate -of json ' + shellQuote(file),
  });
  const result = (answer.results || [])[0] || {};
  if (!result.success) throw new ToolError('ffprobe could not read ' + file + ': ' + (result.error || result.stderr || 'no answer'));
  let probe;
  try {
    probe = JSON.parse(result.stdout);
  } catch (_) {
    throw new ToolError('ffprobe gave no readable answer for ' + file + '.');
  }
  const streams = Array.isArray(probe.streams) ? probe.streams : [];
  const video = streams.find((s) => s.codec_type === 'video');
  const audio = streams.find((s) => s.codec_type === 'audio');
  const format = probe.format || {};
  const still = Boolean(video) && !audio && /(^|,)(image2|png_pipe|jpeg_pipe|webp_pipe|gif|tiff_pipe|bmp_pipe)(,|$)|_pipe$/.test(format.format_name || '');
  return {
    duration: Number(format.duration) || 0,
    hasVideo: Boolean(video),
    hasAudio: Boolean(audio),
    width: video ? video.width : undefined,
    height: video ? video.height : undefined,
    rate: video && !still && /^\d+\/\d+$/.test(video.r_frame_rate || '') && !/^0\//.test(video.r_frame_rate) ? video.r_frame_rate : undefined,
    formatName: format.format_name,
  };
}

// ---- The option table ------------------------------------------------------------------------
// One entry per tool: the summary and the options, exactly as the scripts' help texts give them.
// Types: string, number, json (an object, or its JSON text on the command line), boolean.

function option(name, type, description, required = false) {
  return { name, type, required, description };
}

const TOOLS = {
  get_fcpxml: {
    summary: "Read the workspace's current Final Cut library FCPXML (this turn's fresh export).",
    options: [
      option('project', 'string', 'Keep only this project, with every resource, in the output document.'),
      option('event', 'string', 'Event that holds the project when two events have one of that name.'),
      option('output', 'string', 'Write the document to this .fcpxml under fcp/snapshots/, fcp/proposals/ or fcp/threads/ instead of printing it.'),
    ],
  },
  list_fcpxml_projects: {
    summary: 'List the events and projects of the workspace\'s current library FCPXML.',
    options: [option('event', 'string', 'Only list the projects of this event.')],
  },
  validate_fcpxml: {
    summary: 'Check an FCPXML file against the Final Cut authoring profile and the importer probe.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml file to check (required).', true),
      option('event', 'string', "Event that the importer probe imports into (default: the workspace's event)."),
      option('project_name', 'string', 'Name the proposal will give the project: the importer probe then judges the candidate as it will be proposed.'),
    ],
  },
  normalize_fcpxml_times: {
    summary: 'Rewrite quorvel-offset-seconds, quorvel-duration-seconds and quorvel-centered-cut-seconds as FCPXML rational times.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml file to normalise (required).', true),
      option('fps', 'number', "Whole frame rate to round to (default: the sequence format's frame duration)."),
      option('output', 'string', 'Where to write the result (default: the input file itself).'),
    ],
  },
  propose_fcpxml_project: {
    summary: 'Store an FCPXML candidate as a Final Cut proposal and import it as a new project.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml candidate under fcp/proposals/ (required).', true),
      option('project_name', 'string', 'Name of the new Final Cut project (required).', true),
      option('event', 'string', "Event to import into (default: the turn's event, else Quorvel Imports)."),
      option('no_import', 'boolean', 'Store the proposal only; do not import it into the library.'),
    ],
  },
  render_fcpxml_project: {
    summary: 'Render a project of the Final Cut library to a movie, or an FCPXML file to a readable YAML preview of its segments.',
    options: [
      option('project', 'string', "Library project to render (default: the turn's project)."),
      option('event', 'string', "Event that holds the project (default: the turn's event when the project is the turn's)."),
      option('start', 'number', 'First frame of the range to render, given with --end.'),
      option('end', 'number', 'Last frame of the range to render, given with --start.'),
      option('scale', 'number', 'Size factor above 0 and at most 1 (default 1).'),
      option('output', 'string', 'Workspace path of the movie (default renders/PROJECT.mov).'),
      option('overwrite', 'boolean', 'Replace the movie at --output when one is there.'),
      option('preview', 'string', 'Instead of a movie, write the YAML preview of this workspace-relative .fcpxml file.'),
      option('proposal_id', 'string', 'Folder under fcp/proposals/ that receives preview.yaml (default: a new id).'),
    ],
  },
  fcp_captions: {
    summary: "Transcribe a clip's speech and add it to a project as Final Cut captions.",
    options: [
      option('input_file', 'string', 'Media to transcribe: workspace path, absolute path or FCP media reference (required).', true),
      option('fcpxml_path', 'string', 'Workspace-relative project .fcpxml under fcp/proposals/ or fcp/snapshots/ that receives the captions (required).', true),
      option('offset_seconds', 'number', 'Timeline time at which the media starts (default 0).'),
      option('language', 'string', "Caption language code (default: the transcript's language)."),
    ],
  },
  captions_to_fcpxml_titles: {
    summary: "Turn a captions file into Basic Title clips on a project's timeline.",
    options: [
      option('captions_file', 'string', 'Transcription record JSON with word start and end seconds (required).', true),
      option('source_fcpxml_path', 'string', 'Workspace-relative project .fcpxml that receives the titles (required).', true),
      option('output', 'string', 'Where to write the result (default: the source file itself).'),
      option('offset_seconds', 'number', 'Timeline time at which the captions start (default 0).'),
      option('max_chars', 'number', 'Longest title line in characters (default 32).'),
    ],
  },
  add_asset_to_fcp_event: {
    summary: 'Add a workspace media file to a Final Cut event as a browser clip.',
    options: [
      option('source', 'string', 'Workspace media file to add, for example assets/video/clip.mp4 (required).', true),
      option('event', 'string', "Event to add it to (default: the turn's event, else Quorvel Imports)."),
      option('name', 'string', 'Clip name in Final Cut (default: the file name without its extension).'),
    ],
  },
  elevenlabs: {
    summary: "Call the ElevenLabs API through Quorvel's signed-in proxy: speech, transcription, music, sound effects, voice changing.",
    options: [
      option('path', 'string', 'API path after /v1/, for example text-to-speech/VOICE_ID (required).', true),
      option('method', 'string', 'HTTP method (default: POST when a body or file is given, else GET).'),
      option('body_json', 'json', 'JSON request body.'),
      option('file', 'string', 'Workspace file sent as multipart form data.'),
      option('field', 'string', 'Form field of the file (default file).'),
      option('form_json', 'json', 'Further multipart text fields as a JSON object.'),
      option('output', 'string', 'Where to save an audio answer (default assets/audio/elevenlabs_TIME.EXT).'),
      option('overwrite', 'boolean', 'Replace the file at --output when one is there.'),
    ],
  },
  multimodal_summarizer: {
    summary: "Describe a video or audio file of at most 20 MiB with the backend's multimodal model.",
    options: [
      option('asset_path', 'string', 'Workspace path, absolute path, file URL or FCP media reference (required).', true),
      option('media_kind', 'string', 'Kind of media (default: from the file extension).'),
      option('prompt', 'string', 'What to look or listen for.'),
    ],
  },
  search_voice_library: {
    summary: "Search the shared voice library, list the user's voices, or add a library voice.",
    options: [
      option('search', 'string', 'Words to search for.'),
      option('gender', 'string', 'Filter, for example female.'),
      option('age', 'string', 'Filter, for example young.'),
      option('accent', 'string', 'Filter, for example british.'),
      option('language', 'string', 'Filter, for example en.'),
      option('category', 'string', 'Filter, for example professional.'),
      option('use_cases', 'string', 'Filter, for example narration.'),
      option('page_size', 'number', 'Results per page, 1 to 100 (default 10).'),
      option('mine', 'boolean', 'List the voices available to the user instead of searching.'),
      option('add_json', 'json', "Add a library voice to the user's voices; the JSON goes to the backend as is."),
    ],
  },
  annotate_frames: {
    summary: 'Extract evenly spaced video frames with a normalized grid to locate subjects in top-left 0-1 coordinates.',
    options: [
      option('asset_path', 'string', 'Video: workspace path, absolute path or FCP media reference (required).', true),
      option('output_dir', 'string', 'Workspace folder for the frames (default generated/frames/NAME).'),
      option('num_frames', 'number', 'Number of frames, 0 to 20 (default 4).'),
      option('start_time', 'number', 'Window start in seconds.'),
      option('end_time', 'number', 'Window end in seconds.'),
      option('max_dim', 'number', 'Longest frame side in pixels (default 720).'),
      option('grid', 'number', 'Grid cells per side; 0 keeps the frames plain (default 10).'),
    ],
  },
  social_video: {
    summary: "Download a social video through Quorvel's backend: page URL in, signed video URL out.",
    options: [option('url', 'string', 'Page URL of the video, exactly as the user gave it (required).', true)],
  },
  get_draft: {
    summary: "Read the open project's timeline as its YAML draft; the editor keeps it as the base of this session's edits.",
    options: [
      option('output', 'string', 'Also write the YAML to this new workspace file, for example drafts/edit.yaml.'),
      option('overwrite', 'boolean', 'Replace the file at --output when one is there.'),
    ],
  },
  edit_draft: {
    summary: 'Apply a rewritten YAML draft to the project open in Quorvel, merged with the user\'s edits as one undoable Agent Edit step.',
    options: [
      option('yaml_file', 'string', 'Workspace YAML file with the whole rewritten draft (required).', true),
      option('override_warnings', 'boolean', 'Apply the draft although the validator only warns about it.'),
    ],
  },
  validate_draft: {
    summary: 'Check a YAML draft with the exporter\'s semantic validator before applying or rendering it.',
    options: [option('yaml_file', 'string', 'Workspace YAML file to check (required).', true)],
  },
  render_draft: {
    summary: 'Render a YAML draft to a preview movie in the workspace.',
    options: [
      option('yaml_file', 'string', "Workspace YAML file to render (default: the project's current draft)."),
      option('output', 'string', 'Workspace path of the new movie (default renders/draft_TIME.mp4).'),
    ],
  },
  captions: {
    summary: "Transcribe a clip's speech into a caption segment for the editor's timeline.",
    options: [
      option('input_file', 'string', 'Workspace audio or video file to transcribe (required).', true),
      option('output', 'string', 'Where to write the caption segment JSON (default generated/captions/NAME_captions.json).'),
    ],
  },
  clean_voice: {
    summary: "Isolate the voice of a clip from its background noise with the backend's voice cleaner.",
    options: [
      option('input_file', 'string', 'Workspace audio or video file with the voice (required).', true),
      option('output', 'string', 'Where to write the cleaned audio (default assets/audio/NAME_cleaned.m4a).'),
    ],
  },
  lakefs_control: {
    summary: "Run a lakectl command on the cloud copy of this project (Quorvel's cloud sync): branches, commits, files, diffs.",
    options: [
      option('command', 'string', 'The lakectl command without the program name, for example branch list, fs ls data/ or status (required).', true),
    ],
  },
  generate: {
    summary: "Run one of Quorvel's generative tasks (listed in GenerateToolsAgent.json and the generate-tools-guide skill) and save the result in the workspace.",
    options: [
      option('task', 'string', 'Task id from GenerateToolsAgent.json, for example text_to_image; a family id picks its default task.'),
      option('model', 'string', 'Model id of the task; required when the task offers more than one.'),
      option('filepath', 'string', "Workspace-relative destination such as assets/image/out.png; an extension must match the task's output type (required).", true),
      option('input_path_or_url', 'string', 'remove_background only: the source clip, a file under assets/ or an http(s) URL.'),
      option('inputs', 'json', 'The other inputs by id, for example {"prompt": "a red fox", "aspect_ratio": "16:9"}; asset inputs are files under assets/.'),
    ],
  },
  ffmpeg: {
    summary: "Run ffmpeg (or ffprobe) in the workspace through Quorvel's media route; outputs land in the workspace, never on its own records, and replace an existing file only when the command holds -y.",
    options: [
      option('command', 'string', 'Arguments after the program name, for example -i in.mp4 -t 5 out.mp4 (required).', true),
      option('batch_inputs', 'json', 'Input files to run the command once each for; the command then uses {input}, {stem} or {ext}.'),
      option('timeout', 'number', 'Seconds each command may run, at most 600.'),
      option('use_ffprobe', 'boolean', 'Run ffprobe instead of ffmpeg.'),
    ],
  },
};

function toolEntry(tool) {
  const entry = TOOLS[tool];
  if (!entry) throw new Error('Unknown tool ' + tool);
  return entry;
}

function optionOf(tool, name) {
  return toolEntry(tool).options.find((o) => o.name === name);
}

function convert(tool, name, value) {
  const spec = optionOf(tool, name);
  if (!spec) throw new UsageError('Unknown option --' + name + '.');
  if (value === undefined || value === null) return undefined;
  switch (spec.type) {
    case 'boolean':
      if (typeof value === 'boolean') return value;
      if (value === 'true' || value === '1' || value === '') return true;
      if (value === 'false' || value === '0') return false;
      throw new UsageError('--' + name + ' is a switch: give it without a value, or as true or false.');
    case 'number': {
      const number = typeof value === 'number' ? value : String(value).trim() === '' ? NaN : Number(value);
      if (!Number.isFinite(number)) throw new UsageError('--' + name + ' must be a number.');
      return number;
    }
    case 'json':
      if (typeof value !== 'string') return value;
      try {
        return JSON.parse(value);
      } catch (_) {
        throw new UsageError('--' + name + ' must be valid JSON.');
      }
    default:
      if (typeof value !== 'string') throw new UsageError('--' + name + ' must be text.');
      return value;
  }
}

// Checks and converts a tool's arguments (from the command line or an OpenCode call).
function normalizeArgs(tool, given) {
  const args = {};
  for (const [name, value] of Object.entries(given || {})) {
    const converted = convert(tool, name, value);
    if (converted !== undefined) args[name] = converted;
  }
  for (const spec of toolEntry(tool).options) {
    if (spec.required && (args[spec.name] === undefined || (typeof args[spec.name] === 'string' && !args[spec.name].trim()))) {
      throw new UsageError('--' + spec.name + ' is required.');
    }
  }
  return args;
}

// --name value, --name=value, or a bare --flag for a switch.
function parseArgv(tool, argv) {
  const given = {};
  for (let i = 0; i < argv.length; i++) {
    const item = argv[i];
    const match = /^--([A-Za-z0-9][A-Za-z0-9_-]*)(?:=([\s\S]*))?$/.exec(item);
    if (!match) throw new UsageError('Unexpected argument ' + JSON.stringify(item) + '; options are --name value.');
    const name = match[1];
    const spec = optionOf(tool, name);
    if (!spec) throw new UsageError('Unknown option --' + name + '.');
    if (name in given) throw new UsageError('--' + name + ' is given twice.');
    if (match[2] !== undefined) {
      given[name] = match[2];
    } else if (spec.type === 'boolean') {
      given[name] = true;
    } else if (i + 1 < argv.length && !/^--[A-Za-z0-9]/.test(argv[i + 1])) {
      given[name] = argv[++i];
    } else {
      throw new UsageError('--' + name + ' needs a value.');
    }
  }
  return normalizeArgs(tool, given);
}

// The OpenCode description: the summary and every option.
function describe(tool) {
  const entry = toolEntry(tool);
  const lines = entry.options.map((o) => '- ' + o.name + ' (' + o.type + (o.required ? ', required' : ', optional') + '): ' + o.description);
  return entry.summary + (lines.length ? '\n\nArguments:\n' + lines.join('\n') : '');
}

// The OpenCode argument schema, built with the zod that the plugin hands over as tool.schema.
function zodArgs(tool, z) {
  const shape = {};
  for (const o of toolEntry(tool).options) {
    let schema;
    if (o.type === 'number') schema = z.number();
    else if (o.type === 'boolean') schema = z.boolean();
    else if (o.type === 'json') schema = o.name === 'batch_inputs' ? z.array(z.string()) : z.record(z.string(), z.any());
    else schema = z.string();
    schema = schema.describe(o.description);
    shape[o.name] = o.required ? schema : schema.optional();
  }
  return shape;
}

// ---- The tools -------------------------------------------------------------------------------

function fcpxmlModule(name) {
  return require('./' + name);
}

const implementations = {
  async get_fcpxml(args, ctx) {
    let document = await libraryFcpxml(ctx);
    if (args.project) {
      try {
        document = fcpxmlModule('get_fcpxml_impl.js').extractProject(document, args.project, args.event);
      } catch (error) {
        throw new ToolError(error.message);
      }
    } else if (args.event) {
      throw new UsageError('--event narrows --project; give --project too.');
    }
    if (!args.output) return document;
    return await writeFcpxml(ctx, args.output, document);
  },

  async list_fcpxml_projects(args, ctx) {
    const document = await libraryFcpxml(ctx);
    try {
      const listing = fcpxmlModule('get_fcpxml_impl.js').listProjects(document, {
        event: args.event,
        activeEvent: text(ctx.env.QUORVEL_FCP_EVENT_NAME),
        activeProject: text(ctx.env.QUORVEL_FCP_PROJECT_NAME),
      });
      return { success: true, ...listing };
    } catch (error) {
      throw new ToolError(error.message);
    }
  },

  async validate_fcpxml(args, ctx) {
    const body = { fcpxml_path: args.fcpxml_path };
    // With the proposal's name the candidate goes to the event the proposal would import it into.
    const event = args.event || (args.project_name ? text(ctx.env.QUORVEL_FCP_EVENT_NAME) : '');
    if (event) body.event = event;
    if (args.project_name) body.project_name = args.project_name;
    const answer = await request(ctx, 'POST', '/final-cut/xml/validate', Buffer.from(JSON.stringify(body)));
    const report = parsedAnswer(answer);
    if (answer.status !== 200 && answer.status !== 422) throw routeError(answer, report);
    const result = { ...report, success: answer.status === 200, http_status: answer.status };
    try {
      const candidate = readWorkspaceText(ctx, args.fcpxml_path);
      result.identity_warnings = fcpxmlModule('fcpxml_identity_validation.js').identityWarnings(candidate, await libraryFcpxml(ctx));
    } catch (error) {
      result.identity_warnings = ['Asset identities were not compared: ' + error.message];
    }
    Object.assign(result, fcpxmlModule('fcpxml_validation_reporting.js').summarize(report));
    if (!result.success) throw new ToolError(result.summary, result);
    return result;
  },

  async normalize_fcpxml_times(args, ctx) {
    const body = { fcpxml_path: args.fcpxml_path };
    if (args.fps !== undefined) body.fps = args.fps;
    const normalized = await callJSON(ctx, '/final-cut/xml/normalize-times', body);
    const written = await writeFcpxml(ctx, args.output || args.fcpxml_path, normalized.fcpxml,
      { session: !rewritesSource(ctx, args.fcpxml_path, args.output) });
    return {
      success: true,
      fcpxml_path: written.fcpxml_path,
      conversion_count: normalized.conversion_count,
      conversions: normalized.conversions,
      canonical_hash: normalized.canonical_hash,
      merge_status: written.merge_status,
      warnings: written.warnings || [],
    };
  },

  async propose_fcpxml_project(args, ctx) {
    const event = args.event || text(ctx.env.QUORVEL_FCP_EVENT_NAME) || undefined;
    const body = { fcpxml_path: args.fcpxml_path, project_name: args.project_name };
    if (event) body.event = event;
    const proposal = withoutBulk(await callJSON(ctx, '/final-cut/xml/propose', body));
    const result = {
      success: true,
      proposal_id: proposal.proposal_id,
      proposal_fcpxml_path: proposal.proposal_fcpxml_path,
      warnings: proposal.warnings || [],
      importer_warnings: proposal.importer_warnings || [],
      imported: false,
    };
    if (args.no_import) return result;
    const importBody = { proposal_fcpxml_path: proposal.proposal_fcpxml_path, project_name: args.project_name };
    if (event) importBody.event = event;
    try {
      const imported = await callJSON(ctx, '/final-cut/xml/import-proposal', importBody);
      return { ...result, imported: true, library_path: imported.library_path, event_name: imported.event_name, output: imported.output };
    } catch (error) {
      if (!(error instanceof ToolError)) throw error;
      throw new ToolError('The proposal is stored but its import failed: ' + error.message, { ...result, ...error.fields, import_error: error.message });
    }
  },

  async render_fcpxml_project(args, ctx) {
    if (args.preview) {
      const body = { fcpxml_path: args.preview };
      if (args.proposal_id) body.proposal_id = args.proposal_id;
      return await callJSON(ctx, '/final-cut/xml/preview', body);
    }
    const project = args.project || text(ctx.env.QUORVEL_FCP_PROJECT_NAME);
    if (!project) throw new UsageError('--project is needed: this turn has no active project.');
    const event = args.event || (args.project ? '' : text(ctx.env.QUORVEL_FCP_EVENT_NAME));
    if ((args.start === undefined) !== (args.end === undefined)) throw new UsageError('--start and --end go together.');
    for (const name of ['start', 'end']) {
      if (args[name] !== undefined && (!Number.isInteger(args[name]) || args[name] < 0)) throw new UsageError('--' + name + ' must be a frame number of 0 or more.');
    }
    if (args.scale !== undefined && !(args.scale > 0 && args.scale <= 1)) throw new UsageError('--scale must be above 0 and at most 1.');
    const stem = project.replace(/[^A-Za-z0-9 _.-]+/g, '_').replace(/^\.+/, '').trim() || 'render';
    const movie = outputTarget(ctx, args.output || 'renders/' + stem + '.mov', { overwrite: args.overwrite });
    fs.mkdirSync(path.dirname(movie), { recursive: true });
    const cliArgs = ['fcp', 'render', '--library', libraryPath(ctx), '--project', project, '--output', movie];
    if (event) cliArgs.push('--event', event);
    if (args.start !== undefined) cliArgs.push('--start', String(args.start), '--end', String(args.end));
    if (args.scale !== undefined) cliArgs.push('--scale', String(args.scale));
    // What the render printed (probe chatter, temporary paths) is for a failure's reader only:
    // the model gets the movie's facts.
    const output = await runQuorvelCLI(ctx, cliArgs, 3600);
    const size = fs.existsSync(movie) ? fs.statSync(movie).size : 0;
    if (!size) throw new ToolError('The render finished without a movie at ' + workspaceRelative(ctx, movie) + '.', { output });
    const probe = await probeMedia(ctx, movie).catch(() => null);
    return {
      success: true,
      movie_path: workspaceRelative(ctx, movie),
      project,
      event: event || null,
      duration_seconds: probe ? probe.duration : null,
      size_bytes: size,
    };
  },

  async fcp_captions(args, ctx) {
    return await fcpxmlModule('fcp_captions_workflow.js').run(module.exports, args, ctx);
  },

  async captions_to_fcpxml_titles(args, ctx) {
    const titles = fcpxmlModule('fcpxml_caption_titles.js');
    let record;
    try {
      record = JSON.parse(readWorkspaceText(ctx, args.captions_file));
    } catch (error) {
      throw error instanceof ToolError ? error : new ToolError('Captions file is not JSON: ' + args.captions_file);
    }
    const maxChars = args.max_chars === undefined ? undefined : Math.max(1, Math.floor(args.max_chars));
    const groups = titles.groupWords(titles.recordWords(record), maxChars ? { maxChars } : {});
    if (groups.length === 0) throw new ToolError('Captions file has no words: ' + args.captions_file);
    const source = readWorkspaceText(ctx, args.source_fcpxml_path);
    let placed;
    try {
      placed = titles.addTitles(source, groups, { offsetSeconds: args.offset_seconds || 0 });
    } catch (error) {
      throw new ToolError(error.message);
    }
    const written = await normalizeAndWrite(ctx, placed.fcpxml, args.source_fcpxml_path, args.output);
    return { success: true, title_count: placed.count, fcpxml_path: written.fcpxml_path, merge_status: written.merge_status, warnings: written.warnings || [] };
  },

  async add_asset_to_fcp_event(args, ctx) {
    const impl = fcpxmlModule('get_fcpxml_impl.js');
    const file = resolveInWorkspace(ctx, args.source, { mustExist: true });
    if (!fs.statSync(file).isFile()) throw new ToolError('File not found: ' + args.source);
    quorvelCLI(ctx);
    const library = libraryPath(ctx);
    const probe = await probeMedia(ctx, file);
    if (!probe.hasVideo && !probe.hasAudio) throw new ToolError('ffprobe found no video or audio in ' + args.source + '.');
    const version = impl.fcpxmlVersion(await libraryFcpxml(ctx));
    const eventName = args.event || text(ctx.env.QUORVEL_FCP_EVENT_NAME) || DEFAULT_IMPORT_EVENT;
    const base = path.basename(file, path.extname(file));
    const clipName = args.name || base;
    const stem = base.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) || 'asset';
    const documentFile = resolveInWorkspace(ctx, 'fcp/proposals/asset-' + stem + '-' + Math.floor(Date.now() / 1000) + '.fcpxml');
    atomicWrite(documentFile, impl.assetImportDocument({ version, file, eventName, clipName, probe }));
    const common = ['--library', library, '--input', documentFile, '--event', eventName];
    await runQuorvelCLI(ctx, ['fcp', 'import', '--copy', ...common], 600);
    const output = await runQuorvelCLI(ctx, ['fcp', 'import', '--prepared', ...common], 600);
    return { success: true, library_path: library, event_name: eventName, clip_name: clipName, import_fcpxml_path: workspaceRelative(ctx, documentFile), output };
  },

  async elevenlabs(args, ctx) {
    try {
      return await require('./elevenlabs_proxy_core.js').call(module.exports, args, ctx);
    } catch (error) {
      throw error instanceof ToolError ? error : new ToolError(error.message);
    }
  },

  async multimodal_summarizer(args, ctx) {
    let kind = args.media_kind;
    if (!kind) {
      const extension = path.extname(args.asset_path.replace(/[?#].*$/, '')).slice(1).toLowerCase();
      if (['mp4', 'mov', 'm4v', 'webm', 'mkv', 'avi'].includes(extension)) kind = 'video';
      else if (['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'].includes(extension)) kind = 'audio';
      else throw new UsageError('--media_kind is needed: the kind of ' + args.asset_path + ' cannot be told from its extension.');
    }
    const body = { media_kind: kind, asset_path: args.asset_path };
    if (args.prompt) body.prompt = args.prompt;
    const answer = await callJSON(ctx, '/multimodal_summarizer/describe', body);
    return { success: true, ...answer };
  },

  async search_voice_library(args, ctx) {
    let answer;
    if (args.add_json !== undefined) {
      answer = await request(ctx, 'POST', '/proxy/voice-library/add', Buffer.from(JSON.stringify(args.add_json)));
    } else if (args.mine) {
      answer = await request(ctx, 'GET', '/proxy/voices');
    } else {
      const body = {};
      for (const key of ['search', 'gender', 'age', 'accent', 'language', 'category', 'use_cases', 'page_size']) {
        if (args[key] !== undefined) body[key] = args[key];
      }
      answer = await request(ctx, 'POST', '/proxy/voice-library/search', Buffer.from(JSON.stringify(body)));
    }
    const result = parsedAnswer(answer);
    if (answer.status >= 300) throw routeError(answer, result);
    return { success: true, http_status: answer.status, result };
  },

  async annotate_frames(args, ctx) {
    const numFrames = args.num_frames === undefined ? 4 : args.num_frames;
    const grid = args.grid === undefined ? 10 : args.grid;
    if (!Number.isInteger(grid) || grid < 0 || grid > 100) throw new UsageError('--grid must be a whole number from 0 to 100.');
    const name = path.basename(args.asset_path, path.extname(args.asset_path)).replace(/[^A-Za-z0-9_-]+/g, '_') || 'frames';
    const outputDir = args.output_dir || 'generated/frames/' + name;
    writablePath(ctx, outputDir);
    const body = { asset_path: args.asset_path, output_dir: outputDir, num_frames: numFrames, max_dim: args.max_dim === undefined ? 720 : args.max_dim };
    if (args.start_time !== undefined) body.start_time = args.start_time;
    if (args.end_time !== undefined) body.end_time = args.end_time;
    const extracted = await callJSON(ctx, '/multimodal_summarizer/frames', body);
    const frames = (extracted.frames || []).map((frame) => ({ ...frame, annotated_path: null }));
    if (grid > 0 && frames.length > 0) {
      const command = '-i {input} -vf ' + shellQuote('drawgrid=w=iw/' + grid + ':h=ih/' + grid + ':t=2:c=white@0.6') + ' '
        + shellQuote(outputDir.replace(/\/+$/, '')) + '/{stem}_grid{ext}';
      const drawn = await callJSON(ctx, '/ffmpeg/execute', { command, batch_inputs: frames.map((frame) => frame.path) });
      (drawn.results || []).forEach((result, index) => {
        if (result.success && frames[index]) {
          const framePath = frames[index].path;
          const extension = path.extname(framePath);
          frames[index].annotated_path = path.posix.join(outputDir.replace(/\/+$/, ''), path.basename(framePath, extension) + '_grid' + extension);
        }
      });
      if (!drawn.success) {
        throw new ToolError('The grid could not be drawn on every frame: ' + drawn.summary, { frames, ffmpeg: drawn.results });
      }
    }
    return { success: true, frames, grid: { cells: grid, origin: 'top-left' } };
  },

  async social_video(args, ctx) {
    const answer = await request(ctx, 'POST', '/proxy/social-videos/download', Buffer.from(JSON.stringify({ url: args.url })));
    const result = parsedAnswer(answer);
    if (answer.status >= 300) throw routeError(answer, result);
    return { success: true, http_status: answer.status, result };
  },

  async get_draft(args, ctx) {
    const yaml = await runEditorCommand(ctx, ['draft', 'get'], 120, { raw: true });
    if (!args.output) return yaml;
    const file = outputTarget(ctx, args.output, { overwrite: args.overwrite });
    atomicWrite(file, yaml);
    return { success: true, yaml_file: workspaceRelative(ctx, file), bytes: Buffer.byteLength(yaml) };
  },

  async edit_draft(args, ctx) {
    const command = ['draft', 'edit', '--yaml-file', args.yaml_file];
    if (args.override_warnings) command.push('--override-warnings');
    return await runEditorCommand(ctx, command, 360);
  },

  async validate_draft(args, ctx) {
    return await runEditorCommand(ctx, ['draft', 'validate', '--yaml-file', args.yaml_file], 180);
  },

  async render_draft(args, ctx) {
    const command = ['draft', 'render'];
    if (args.yaml_file) command.push('--yaml-file', args.yaml_file);
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command, 2000);
  },

  async captions(args, ctx) {
    const command = ['captions', '--input-file', args.input_file];
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command, 900);
  },

  async clean_voice(args, ctx) {
    const command = ['clean-voice', '--input-file', args.input_file];
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command, 600);
  },

  async lakefs_control(args, ctx) {
    const words = splitWords(args.command);
    if (words.length === 0) throw new UsageError('--command needs a lakectl command, for example branch list.');
    return await runEditorCommand(ctx, ['cloud', ...words], 1900);
  },

  async generate(args, ctx) {
    const request = generateRequest(args, ctx);
    const command = ['generate', '--task', request.task, '--model', request.model, '--filepath', request.filepath,
      '--inputs', JSON.stringify(request.inputs)];
    return await runEditorCommand(ctx, command, 7300);
  },

  async ffmpeg(args, ctx) {
    const body = { command: args.command };
    for (const key of ['batch_inputs', 'timeout', 'use_ffprobe']) {
      if (args[key] !== undefined) body[key] = args[key];
    }
    return await callJSON(ctx, '/ffmpeg/execute', body);
  },
};

// Runs a tool; gives {exitCode, output} where output is the JSON object to print (or the FCPXML
// text of get_fcpxml without --output). Never throws for the tool's own failures.
async function run(tool, given, ctx, { parsed = false } = {}) {
  try {
    const args = parsed ? given : normalizeArgs(tool, given);
    const output = await implementations[tool](args, ctx);
    return { exitCode: 0, output };
  } catch (error) {
    if (error instanceof ToolError) {
      return { exitCode: error.exitCode, output: Object.assign({ success: false, error: error.message }, error.fields, { success: false }) };
    }
    return { exitCode: 1, output: { success: false, error: error && error.message ? error.message : String(error) } };
  }
}

function outputText(output) {
  return typeof output === 'string' ? output : JSON.stringify(output, null, 2);
}

// An OpenCode tool call: the text the command line would print; a failure is thrown with it.
async function runForOpenCode(tool, args, context = {}) {
  const ctx = { env: process.env, sessionID: context.sessionID, signal: context.abort, worktree: context.worktree || context.directory };
  const result = await run(tool, args, ctx);
  const printed = outputText(result.output);
  if (result.exitCode !== 0) throw new Error(printed);
  return printed;
}

module.exports = {
  TOOLS,
  OPTIONS: TOOLS,
  MAX_UPLOAD_BYTES,
  ToolError,
  UsageError,
  endpoint,
  workspaceRoot,
  resolveInWorkspace,
  outputTarget,
  workspaceRelative,
  readWorkspaceText,
  readBoundedFile,
  atomicWrite,
  request,
  callJSON,
  writeFcpxml,
  normalizeAndWrite,
  runChild,
  endChildren,
  shellQuote,
  splitWords,
  parseArgv,
  normalizeArgs,
  describe,
  zodArgs,
  run,
  runForOpenCode,
  outputText,
  failureLine,
  generateRequest,
};
