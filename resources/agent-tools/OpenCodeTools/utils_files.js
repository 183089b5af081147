'use strict';
// Bounded reads and whole-file writes of the workspace tools.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { ToolError } = require('./utils_errors.js');

const MAX_CONFIG_BYTES = 1024 * 1024;
const MAX_UPLOAD_BYTES = 512 * 1024 * 1024;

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

// A write older than this is no longer going on: Node locks no file, so age is what tells a
// temporary file that a killed write left from one that a live write is filling.
const LEFTOVER_AGE_MS = 60 * 1000;

// Removes the temporary files of earlier writes of `file`, killed before their rename: only this
// file's own (".<name>.<12 hex digits>.tmp"), only regular files, only older ones.
function removeLeftoversOf(file) {
  const folder = path.dirname(file);
  const prefix = '.' + path.basename(file) + '.';
  let names = [];
  try {
    names = fs.readdirSync(folder);
  } catch (_) {
    return;
  }
  for (const name of names) {
    if (!name.startsWith(prefix) || !/^[0-9a-f]{12}\.tmp$/.test(name.slice(prefix.length))) continue;
    const leftover = path.join(folder, name);
    try {
      const stat = fs.lstatSync(leftover);
      if (stat.isFile() && Date.now() - stat.mtimeMs > LEFTOVER_AGE_MS) fs.rmSync(leftover);
    } catch (_) {
      // Gone meanwhile, or not ours to remove.
    }
  }
}

// A new name beside `file` for its contents while they are written, one of those that
// removeLeftoversOf knows.
function temporaryPathFor(file) {
  return path.join(path.dirname(file), '.' + path.basename(file) + '.' + crypto.randomBytes(6).toString('hex') + '.tmp');
}

// Moves a finished temporary file to its name. Over a file already there only when `replace`
// says so; otherwise a file that turned up at the name meanwhile is never replaced (a link
// cannot be made at a taken name), and false is given.
function moveIntoPlace(temporary, file, { replace = false } = {}) {
  if (replace) {
    fs.renameSync(temporary, file);
    return true;
  }
  try {
    fs.linkSync(temporary, file);
  } catch (error) {
    if (error.code === 'EEXIST') return false;
    throw error;
  }
  fs.rmSync(temporary, { force: true });
  return true;
}

// Written beside the target and renamed over it, so a reader never sees half a file; then what
// earlier writes of the same file, killed part-way, left beside it goes.
function atomicWrite(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temporary = temporaryPathFor(file);
  try {
    fs.writeFileSync(temporary, data, { mode: 0o644, flag: 'wx' });
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw new ToolError('Cannot write ' + file + ': ' + error.message);
  }
  removeLeftoversOf(file);
}

module.exports = { MAX_UPLOAD_BYTES, readBoundedFile, readJSONFile, atomicWrite, temporaryPathFor, moveIntoPlace, removeLeftoversOf };
