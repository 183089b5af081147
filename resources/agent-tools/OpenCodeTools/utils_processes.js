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

// Runs a program in its own process group, with a deadline when given one; the whole group ends
// on time-out or when the tool is cancelled. Gives {status, signal, output, outputText}: the exit status (128
// and the signal's number for a run a signal ended, 124 for one this runner ended), the signal's
// name when one ended the run, the tail of both streams as they came, and the tails of standard
// output and standard error, each trimmed, joined by a newline (the order the background agent
// reads a run in); with `stdoutLimit` also `stdout`, the whole standard output up to that many
// bytes (more ends the program). Throws when it could not start.
function runChild(ctx, program, args, { deadlineSeconds, cwd, env, stdoutLimit }) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd, detached: true, stdio: ['ignore', 'pipe', 'pipe'], env: env || ctx.env });
    const chunks = [];
    let size = 0;
    let lastStream = null;
    const tails = { stdout: [], stderr: [] };
    const tailSizes = { stdout: 0, stderr: 0 };
    const keepTail = (stream, chunk) => {
      tails[stream].push(chunk);
      tailSizes[stream] += chunk.length;
      while (tailSizes[stream] > 4 * MAX_CHILD_OUTPUT && tails[stream].length > 1) tailSizes[stream] -= tails[stream].shift().length;
    };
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
      keepTail(stream, chunk);
    };
    const collect = collectFrom('stdout');
    const kept = [];
    let keptSize = 0;
    if (stdoutLimit) {
      child.stdout.on('data', (chunk) => {
        keptSize += chunk.length;
        if (keptSize > stdoutLimit) stop('wrote more than ' + stdoutLimit + ' bytes');
        else kept.push(chunk);
        keepTail('stdout', chunk);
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
    const timer = deadlineSeconds ? setTimeout(() => stop('timed out after ' + deadlineSeconds + ' seconds'), deadlineSeconds * 1000) : null;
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
      let outputText = ['stdout', 'stderr'].map((stream) => tail(Buffer.concat(tails[stream])).trim()).filter((t) => t).join('\n');
      if (reason) {
        // This runner ended it: the sentence that says why is its last line, whatever signal did the ending.
        const why = path.basename(program) + ' ' + reason + '.';
        outputText = (outputText ? outputText + '\n' : '') + why;
        resolve({ status: 124, signal: null, output: (output ? output + '\n' : '') + why, outputText, stdout });
      } else {
        const status = code === null ? 128 + (os.constants.signals[signal] || 0) : code;
        resolve({ status, signal: code === null ? signal : null, output, outputText, stdout });
      }
    });
  });
}

const REASON_PREFIX = 'quorvel: ';
const MAX_FAILURE_LINE_CHARACTERS = 400;

function lastLine(text) {
  return text.slice(text.lastIndexOf('\n') + 1).trim();
}

// The words of a reason line, when `line` is one.
function reasonOf(line) {
  if (!line.startsWith(REASON_PREFIX)) return null;
  const words = line.slice(REASON_PREFIX.length).trim();
  return words || null;
}

// The first `count` characters of `text`, as a reader sees them (a flag, an accented letter).
function firstCharacters(text, count) {
  const characters = Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (part) => part.segment);
  return characters.length <= count ? text : characters.slice(0, count - 1).join('') + '\u2026';
}

// How a quorvel run ended, by the one rule the background agent reads its runs by (the table of
// cases in the tests holds both to it). It failed when a signal ended it, when it exited with
// another status than 0, or when the last line it wrote is its reason ("quorvel: ..."), which
// quorvel prints only when its work could not be done.
function runFailed(run) {
  return Boolean(run.signal) || run.status !== 0 || reasonOf(lastLine(run.outputText)) !== null;
}

// Why a run failed, in one line: that a signal ended it, with the signal named; else the last line
// it wrote, "quorvel: " taken off, at most 400 characters; else its exit code.
function failureLine(run) {
  if (run.signal) return 'quorvel was ended by signal ' + (os.constants.signals[run.signal] || 0) + ' (' + run.signal + ').';
  const line = lastLine(run.outputText);
  if (!line) return 'exit code ' + run.status;
  return firstCharacters(reasonOf(line) || line, MAX_FAILURE_LINE_CHARACTERS);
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
  if (runFailed(run)) {
    const what = 'QuorvelCLI ' + args.slice(0, 2).join(' ');
    const log = logFailure(ctx, what, run.status, run.output);
    throw new ToolError(what + ' failed: ' + failureLine(run), { exit_status: run.status, log_path: log });
  }
  return run.output;
}

module.exports = { MAX_CHILD_OUTPUT, endChildren, runChild, runFailed, failureLine, runQuorvelCLI };
