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

module.exports = { MAX_UPLOAD_BYTES, readBoundedFile, readJSONFile, atomicWrite };
