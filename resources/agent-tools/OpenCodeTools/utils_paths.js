'use strict';
// Where things are: the tool API's address, the workspace a tool's file work is confined to, the
// paths a tool may write, the bound Final Cut library and QuorvelCLI.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ToolError, text } = require('./utils_errors.js');
const { readBoundedFile, readJSONFile } = require('./utils_files.js');

const MAX_TEXT_BYTES = 256 * 1024 * 1024;
const UNAVAILABLE = 'Quorvel tool API is unavailable: ';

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

// The refusal of an output whose name is taken.
function alreadyThere(relative) {
  return new ToolError(relative + ' already exists; give --overwrite to replace it, or choose another --output.');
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
  if (stat && !overwrite) throw alreadyThere(relative);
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

module.exports = {
  UNAVAILABLE,
  endpoint,
  workspaceRoot,
  realTarget,
  resolveInWorkspace,
  writablePath,
  alreadyThere,
  outputTarget,
  workspaceRelative,
  readWorkspaceText,
  libraryPath,
  quorvelCLI,
};
