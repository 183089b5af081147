'use strict';
// The core of Quorvel's workspace tools, shared by the command-line scripts (.quorvel/tools) and
// the OpenCode tools (.opencode/tools): where the tool API is, requests to it, file work that
// stays inside the workspace, the one option table of every tool, and the tools themselves.
// Each part lives in its own utils_*.js module beside this one; the scripts require this file.
//
// Only Node.js built-ins. The FCPXML modules are loaded inside the tools that need them, so the
// core also works with only elevenlabs_proxy_core.js beside it.

const { ToolError, UsageError } = require('./utils_errors.js');
const { MAX_UPLOAD_BYTES, readBoundedFile, atomicWrite } = require('./utils_files.js');
const paths = require('./utils_paths.js');
const toolAPI = require('./utils_tool_api.js');
const { runChild, endChildren, runFailed, failureLine } = require('./utils_processes.js');
const { shellQuote, splitWords, generateRequest } = require('./utils_generation.js');
const { TOOLS, parseArgv, normalizeArgs, describe, zodArgs } = require('./utils_option_table.js');
const { run, runForOpenCode, outputText } = require('./utils_tools.js');

module.exports = {
  TOOLS,
  OPTIONS: TOOLS,
  MAX_UPLOAD_BYTES,
  ToolError,
  UsageError,
  endpoint: paths.endpoint,
  workspaceRoot: paths.workspaceRoot,
  resolveInWorkspace: paths.resolveInWorkspace,
  outputTarget: paths.outputTarget,
  workspaceRelative: paths.workspaceRelative,
  readWorkspaceText: paths.readWorkspaceText,
  readBoundedFile,
  atomicWrite,
  request: toolAPI.request,
  callJSON: toolAPI.callJSON,
  writeFcpxml: toolAPI.writeFcpxml,
  normalizeAndWrite: toolAPI.normalizeAndWrite,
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
  runFailed,
  failureLine,
  generateRequest,
};
