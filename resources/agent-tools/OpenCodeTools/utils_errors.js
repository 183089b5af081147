'use strict';
// The failures a workspace tool reports, and the one reading of a text argument every part of the
// tool core shares.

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

module.exports = { ToolError, UsageError, text };
