'use strict';
// Requests to the tool API, and FCPXML written through its edit route.

const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const { ToolError, text } = require('./utils_errors.js');
const { atomicWrite } = require('./utils_files.js');
const { UNAVAILABLE, endpoint, realTarget, resolveInWorkspace, workspaceRelative, workspaceRoot } = require('./utils_paths.js');

const MAX_ANSWER_BYTES = 1024 * 1024 * 1024;
const SNAPSHOT_AREAS = ['fcp/snapshots/', 'fcp/proposals/', 'fcp/threads/'];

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

module.exports = {
  request,
  withoutBulk,
  parsedAnswer,
  routeError,
  callJSON,
  libraryFcpxml,
  writeFcpxml,
  rewritesSource,
  normalizeAndWrite,
};
