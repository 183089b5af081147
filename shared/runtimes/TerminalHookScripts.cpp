// The Node.js scripts that the agents' hooks run, written to <workspace>/.quorvel/hooks.
#include "shared/runtimes/TerminalModePrologue.h"

namespace quorvel::TerminalModePrologue {

namespace {

// Asks the application's local API to refresh ASSET_MANIFEST.md before a prompt goes out. It
// never fails the prompt: every outcome exits with status 0, with a line for the agent when the
// manifest may be stale.
const char *const assetManifestHook = R"SCRIPT(#!/usr/bin/env node
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const https = require('https');

const UNAVAILABLE = 'Quorvel local API is unavailable; ASSET_MANIFEST.md may be stale for this prompt.';
const FAILED = 'Quorvel failed to refresh ASSET_MANIFEST.md before prompt submission; treat the manifest as potentially stale.';
const REQUEST_TIMEOUT_MS = 20000;

function drainStandardInput() {
  try {
    fs.readFileSync(0);
  } catch (_) {
    // No input: nothing to drain.
  }
}

// The application's support folder: $XDG_DATA_HOME/Quorvel, else ~/.local/share/Quorvel.
function localApiConfigPath() {
  const dataHome = process.env.XDG_DATA_HOME;
  const root = dataHome && path.isAbsolute(dataHome) ? dataHome : path.join(os.homedir(), '.local', 'share');
  return path.join(root, 'Quorvel', 'local_api.json');
}

function localApiEndpoint() {
  let base = (process.env.QUORVEL_LOCAL_API || '').trim();
  let secret = (process.env.QUORVEL_LOCAL_SECRET || '').trim();
  if (!base) {
    try {
      const config = JSON.parse(fs.readFileSync(localApiConfigPath(), 'utf8'));
      if (config && typeof config.port === 'number') {
        base = 'http://localhost:' + config.port;
        if (!secret) {
          secret = typeof config.secret === 'string' ? config.secret : '';
        }
      }
    } catch (_) {
      base = '';
    }
  }
  return { base, secret };
}

function postRefresh(url, secret) {
  return new Promise((resolve) => {
    let target;
    try {
      target = new URL(url);
    } catch (_) {
      resolve(false);
      return;
    }
    const body = '{}';
    const headers = { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) };
    if (secret) {
      headers['X-Quorvel-Secret'] = secret;
    }
    const client = target.protocol === 'https:' ? https : http;
    const request = client.request(target, { method: 'POST', headers, timeout: REQUEST_TIMEOUT_MS }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode >= 200 && response.statusCode < 300));
      response.on('error', () => resolve(false));
    });
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.on('error', () => resolve(false));
    request.end(body);
  });
}

async function main() {
  drainStandardInput();
  const { base, secret } = localApiEndpoint();
  if (!base) {
    console.log(UNAVAILABLE);
    return;
  }
  const refreshed = await postRefresh(base.replace(/\/$/, '') + '/asset-manifest/refresh', secret);
  if (!refreshed) {
    console.log(FAILED);
  }
}

main()
  .catch((error) => console.log('Quorvel asset manifest hook error:', error))
  .finally(() => process.exit(0));
)SCRIPT";

// Claude Code's "@" file suggestion: only the workspace files worth mentioning, best matches
// first. Linked folders and files are never followed, so the walk stays inside the workspace.
const char *const fileSuggestionHook = R"SCRIPT(#!/usr/bin/env node
'use strict';

const fs = require('fs');
const path = require('path');

const LIMIT = 15;
const DOCUMENT_EXTENSIONS = new Set(['md', 'txt', 'pptx', 'pdf', 'docx', 'csv']);

function readQuery() {
  try {
    const raw = fs.readFileSync(0, 'utf8');
    const input = raw.trim() ? JSON.parse(raw) : {};
    return input && typeof input.query === 'string' ? input.query : '';
  } catch (_) {
    return '';
  }
}

function isPlainFile(file) {
  try {
    return fs.lstatSync(file).isFile();
  } catch (_) {
    return false;
  }
}

function walk(root, relative, accepts, found) {
  let entries;
  try {
    // A linked folder is never entered, the top one ("assets" itself) included.
    if (!fs.lstatSync(path.join(root, relative)).isDirectory()) {
      return;
    }
    entries = fs.readdirSync(path.join(root, relative), { withFileTypes: true });
  } catch (_) {
    return;
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const entry of entries) {
    const child = relative + '/' + entry.name;
    if (entry.isSymbolicLink()) {
      continue;
    }
    if (entry.isDirectory()) {
      walk(root, child, accepts, found);
    } else if (entry.isFile() && entry.name !== '.DS_Store' && accepts(entry.name)) {
      found.push(child);
    }
  }
}

function isDocument(name) {
  const extension = path.extname(name).slice(1).toLowerCase();
  return DOCUMENT_EXTENSIONS.has(extension);
}

function candidates(root) {
  const found = [];
  for (const name of ['active_segment', 'playhead_time']) {
    if (isPlainFile(path.join(root, name))) {
      found.push(name);
    }
  }
  walk(root, 'tracks', () => true, found);
  walk(root, 'assets', () => true, found);
  walk(root, 'docs', isDocument, found);
  walk(root, 'scripts', isDocument, found);
  return found;
}

function score(candidate, query) {
  const lowered = candidate.toLowerCase();
  const name = path.basename(lowered);
  if (name === query) return 0;
  if (name.startsWith(query)) return 1;
  if (name.includes(query)) return 2;
  if (lowered.includes(query)) return 3;
  return -1;
}

function main() {
  const query = readQuery().toLowerCase();
  const root = process.env.CLAUDE_PROJECT_DIR || process.cwd();
  const all = candidates(root);
  let kept;
  if (!query) {
    kept = all.slice(0, LIMIT);
  } else {
    kept = all
      .map((candidate) => ({ candidate, rank: score(candidate, query) }))
      .filter((entry) => entry.rank >= 0)
      .sort((a, b) => a.rank - b.rank || a.candidate.localeCompare(b.candidate))
      .slice(0, LIMIT)
      .map((entry) => entry.candidate);
  }
  for (const candidate of kept) {
    process.stdout.write(candidate + '\n');
  }
}

try {
  main();
} catch (_) {
  // Whatever was written stands; the picker never fails.
}
process.exitCode = 0;
)SCRIPT";

} // namespace

QString assetManifestHookScript()
{
    // The literal must start with "#!" directly after its opening parenthesis: a line break or
    // comment before it would keep the system from seeing the interpreter line when the file is
    // executed. The script text must also never contain a closing parenthesis followed by SCRIPT
    // and a double quote, because that ends the raw literal. The conversion reads up to the
    // terminating null character, so the whole text is returned, as a new string on each call.
    return QString::fromUtf8(assetManifestHook);
}

// The script reads a JSON object with a "query" text from its input; bad or empty input counts as
// an empty query. Matching ignores case and ranks the file name before the folder path. For
// "main", a file named just "main" ranks 0, "docs/main.md" 1, "docs/domain.txt" 2 and
// "assets/main/clip.mov" 3, while a path without "main" is dropped. Equal ranks are ordered by
// path, and at most 15 lines are printed. An empty query prints the first 15 candidates in
// gathering order: the two top files, then tracks, assets, docs and scripts.
QString fileSuggestionScript()
{
    // The raw literal matters here: the "\n" that the script adds to each path must reach Node as
    // a backslash and an n. In an ordinary literal it would become a real line break inside a
    // quoted JavaScript text, which is a syntax error. The script ends by setting process.exitCode
    // instead of calling process.exit, so output still waiting in a pipe is written before Node
    // leaves.
    return QString::fromUtf8(fileSuggestionHook);
}

} // namespace quorvel::TerminalModePrologue
