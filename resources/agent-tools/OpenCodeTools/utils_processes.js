'use strict';
// The child processes a tool starts (QuorvelCLI): own process groups, deadlines, bounded output,
// and one line for why a run failed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { ToolError } = require('./utils_errors.js');
const { quorvelCLI, workspaceRelative, workspaceRoot } = require('./utils_paths.js');

const MAX_CHILD_OUTPUT = 64 * 1024;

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

module.exports = { MAX_CHILD_OUTPUT, endChildren, runChild, failureLine, runQuorvelCLI };
