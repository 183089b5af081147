'use strict';
// The editor's commands: QuorvelCLI run in the workspace for the draft session, its printed JSON
// read back.

const os = require('os');

const { ToolError, text } = require('./utils_errors.js');
const { quorvelCLI, workspaceRoot } = require('./utils_paths.js');
const { MAX_CHILD_OUTPUT, failureLine, runChild } = require('./utils_processes.js');

// A command prints at most what the editor answered it, a whole draft however large the project:
// what the command-line tool reads of one answer, as much as this machine holds of one.
const MAX_DRAFT_BYTES = Math.floor(os.totalmem() / 4);

function draftSession(ctx) {
  return text(ctx.sessionID) || text(ctx.env.QUORVEL_DRAFT_SESSION_ID);
}

// Runs `$QUORVEL_CLI <args>` in the workspace, naming the workspace and the draft session; gives
// the printed JSON object (the printed text itself with `raw`), throws the command's refusal.
// The command runs for as long as the editor and the exporter take (a long draft renders to its
// end); only the agent's own cancel of the tool call ends it early.
async function runEditorCommand(ctx, args, { raw = false } = {}) {
  const cli = quorvelCLI(ctx);
  const root = workspaceRoot(ctx);
  const env = { ...ctx.env, QUORVEL_WORKSPACE_PATH: root };
  const session = draftSession(ctx);
  if (session) env.QUORVEL_DRAFT_SESSION_ID = session;
  else delete env.QUORVEL_DRAFT_SESSION_ID;
  const run = await runChild(ctx, cli, args, { cwd: root, env, stdoutLimit: MAX_DRAFT_BYTES + MAX_CHILD_OUTPUT });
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
  throw new ToolError('quorvel ' + args.slice(0, 2).join(' ') + ' failed: ' + failureLine(run),
    { exit_status: run.status });
}

module.exports = { runEditorCommand };
