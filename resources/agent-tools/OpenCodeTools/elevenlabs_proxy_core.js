'use strict';
// The ElevenLabs API through Quorvel's signed-in proxy (/proxy/elevenlabs/v1/...): JSON bodies as
// given, files as multipart form data, audio answers saved into the workspace.

const crypto = require('node:crypto');
const path = require('node:path');

const CONTENT_TYPES = {
  '.mp3': 'audio/mpeg', '.wav': 'audio/wav', '.m4a': 'audio/mp4', '.aac': 'audio/aac', '.flac': 'audio/flac',
  '.ogg': 'audio/ogg', '.opus': 'audio/opus', '.mp4': 'video/mp4', '.mov': 'video/quicktime', '.webm': 'video/webm',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.json': 'application/json', '.txt': 'text/plain',
};

const EXTENSIONS = {
  'audio/mpeg': '.mp3', 'audio/mp3': '.mp3', 'audio/wav': '.wav', 'audio/x-wav': '.wav', 'audio/wave': '.wav',
  'audio/mp4': '.m4a', 'audio/aac': '.aac', 'audio/flac': '.flac', 'audio/ogg': '.ogg', 'audio/opus': '.opus',
  'audio/basic': '.ulaw', 'audio/pcm': '.pcm', 'application/octet-stream': '.bin',
};

function contentTypeFor(fileName) {
  return CONTENT_TYPES[path.extname(fileName).toLowerCase()] || 'application/octet-stream';
}

function quoted(value) {
  return '"' + String(value).replace(/[\r\n"\\]/g, (c) => ({ '\r': '%0D', '\n': '%0A', '"': '%22', '\\': '\\\\' })[c]) + '"';
}

// A multipart/form-data body: parts are {name, value} text fields or {name, fileName, data,
// contentType} files. Gives {body: Buffer, contentType}.
function multipartBody(parts, boundary = '----QuorvelFormBoundary' + crypto.randomBytes(12).toString('hex')) {
  const chunks = [];
  for (const part of parts) {
    let head = '--' + boundary + '\r\nContent-Disposition: form-data; name=' + quoted(part.name);
    if (part.fileName !== undefined) {
      head += '; filename=' + quoted(part.fileName) + '\r\nContent-Type: ' + (part.contentType || contentTypeFor(part.fileName));
    }
    chunks.push(Buffer.from(head + '\r\n\r\n', 'utf8'));
    chunks.push(Buffer.isBuffer(part.data) ? part.data : Buffer.from(String(part.value === undefined ? '' : part.value), 'utf8'));
    chunks.push(Buffer.from('\r\n', 'utf8'));
  }
  chunks.push(Buffer.from('--' + boundary + '--\r\n', 'utf8'));
  return { body: Buffer.concat(chunks), contentType: 'multipart/form-data; boundary=' + boundary };
}

function decoded(piece) {
  try {
    return decodeURIComponent(piece);
  } catch (_) {
    return piece;
  }
}

// "text-to-speech/VOICE", "/v1/text-to-speech/VOICE?x=1" -> "text-to-speech/VOICE?x=1".
function apiPath(text) {
  const trimmed = String(text || '').trim().replace(/^\/+/, '').replace(/^v1\//, '');
  if (!trimmed) throw new Error('path is required, for example text-to-speech/VOICE_ID.');
  const [pathPart, query] = trimmed.split(/\?(.*)/s, 2);
  const pieces = pathPart.split('/').map(decoded);
  if (pieces.some((piece) => piece === '.' || piece === '..')) throw new Error('path must not climb out of the ElevenLabs API: ' + text);
  return pieces.map((piece) => encodeURIComponent(piece)).join('/') + (query ? '?' + query : '');
}

function formFields(form) {
  if (form === undefined || form === null) return [];
  if (typeof form !== 'object' || Array.isArray(form)) throw new Error('form_json must be a JSON object of form fields.');
  return Object.entries(form).map(([name, value]) => ({ name, value: typeof value === 'string' ? value : JSON.stringify(value) }));
}

// core: the shared tool core (utils.js).
async function call(core, args, ctx) {
  const route = '/proxy/elevenlabs/v1/' + apiPath(args.path);
  let body;
  let contentType;
  if (args.file) {
    const file = core.resolveInWorkspace(ctx, args.file, { mustExist: true });
    const data = core.readBoundedFile(file, core.MAX_UPLOAD_BYTES);
    ({ body, contentType } = multipartBody([
      ...formFields(args.form_json),
      { name: args.field || 'file', fileName: path.basename(file), data },
    ]));
  } else if (args.body_json !== undefined) {
    body = Buffer.from(JSON.stringify(args.body_json), 'utf8');
    contentType = 'application/json';
  } else if (args.form_json !== undefined) {
    ({ body, contentType } = multipartBody(formFields(args.form_json)));
  }
  const method = (args.method || (body ? 'POST' : 'GET')).toUpperCase();
  if (method !== 'GET' && method !== 'POST') throw new core.UsageError('--method must be GET or POST.');
  // A named file that may not be written is refused before the request spends anything.
  if (args.output) core.outputTarget(ctx, args.output, { overwrite: args.overwrite });
  const answer = await core.request(ctx, method, route, method === 'POST' ? body : undefined, { contentType });
  const type = String(answer.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
  if (answer.status >= 400) {
    throw new core.ToolError('ElevenLabs answered ' + answer.status + ': ' + answer.body.toString('utf8').slice(0, 500), { http_status: answer.status });
  }
  if (type === 'application/json' || type.endsWith('+json')) {
    let json;
    try {
      json = JSON.parse(answer.body.toString('utf8'));
    } catch (_) {
      json = answer.body.toString('utf8');
    }
    return { success: true, http_status: answer.status, json };
  }
  const extension = EXTENSIONS[type] || (type.startsWith('audio/') ? '.' + type.slice(6).replace(/[^a-z0-9]/g, '') : '.bin');
  const output = args.output || 'assets/audio/elevenlabs_' + Math.floor(Date.now() / 1000) + extension;
  const file = core.outputTarget(ctx, output, { overwrite: args.overwrite });
  core.atomicWrite(file, answer.body);
  return { success: true, http_status: answer.status, content_type: type, output_file: core.workspaceRelative(ctx, file), bytes: answer.body.length };
}

module.exports = { call, multipartBody, apiPath, contentTypeFor };
