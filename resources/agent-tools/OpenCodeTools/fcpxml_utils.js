'use strict';
// A small XML reader and writer for FCPXML, and the FCPXML helpers the tools share.
//
// Every node keeps the text it was read from, so a document written back untouched is the same
// text byte for byte; only elements a tool changed are written anew. Comments, processing
// instructions, CDATA and the DOCTYPE (with its internal subset) are kept verbatim.

class XmlError extends Error {}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text) {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z][A-Za-z0-9]*);/g, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isInteger(code) && code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return Object.prototype.hasOwnProperty.call(ENTITIES, name) ? ENTITIES[name] : whole;
  });
}

function escapeText(value) {
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function escapeAttribute(value) {
  return escapeText(value).replace(/"/g, '&quot;').replace(/\t/g, '&#9;').replace(/\n/g, '&#10;').replace(/\r/g, '&#13;');
}

// The end of a markup construct that may hold quoted text (start tags, DOCTYPE): the index just
// past its closing ">". A DOCTYPE's internal subset in brackets may hold ">" of its own.
function markupEnd(text, from) {
  let quote = null;
  let depth = 0;
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '[') {
      depth++;
    } else if (c === ']') {
      depth = Math.max(0, depth - 1);
    } else if (c === '>' && depth === 0) {
      return i + 1;
    }
  }
  throw new XmlError('Unterminated markup at offset ' + from + '.');
}

const NAME = /^[A-Za-z_:][-A-Za-z0-9_:.]*/;
const ATTRIBUTE = /\s*([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)')/y;

function parseStartTag(raw, offset) {
  const inner = raw.slice(1, raw.endsWith('/>') ? -2 : -1);
  const nameMatch = NAME.exec(inner);
  if (!nameMatch) throw new XmlError('Malformed start tag at offset ' + offset + '.');
  const attributes = [];
  ATTRIBUTE.lastIndex = nameMatch[0].length;
  let at = ATTRIBUTE.lastIndex;
  for (;;) {
    const match = ATTRIBUTE.exec(inner);
    if (!match) break;
    const name = match[1];
    if (attributes.some((a) => a.name === name)) {
      throw new XmlError('Attribute ' + name + ' appears twice in <' + nameMatch[0] + '> at offset ' + offset + '.');
    }
    attributes.push({ name, value: decodeEntities(match[2] !== undefined ? match[2] : match[3]) });
    at = ATTRIBUTE.lastIndex;
  }
  if (inner.slice(at).trim() !== '') throw new XmlError('Malformed attributes in <' + nameMatch[0] + '> at offset ' + offset + '.');
  return { name: nameMatch[0], attributes };
}

function element(name, attributes, children) {
  const node = { type: 'element', name, attributes: [], children: [], parent: null, raw: null, rawEnd: null, selfClosing: false, changed: true };
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value !== undefined && value !== null) node.attributes.push({ name: key, value: String(value) });
  }
  for (const child of children || []) appendChild(node, typeof child === 'string' ? textNode(child) : child);
  return node;
}

function textNode(text) {
  return { type: 'text', raw: escapeText(text), parent: null };
}

// Reads a whole document; throws XmlError on anything that is not well-formed enough to edit.
function parse(text) {
  if (typeof text !== 'string') throw new XmlError('FCPXML text is missing.');
  const document = { type: 'document', children: [] };
  const stack = [document];
  const add = (node) => {
    const parent = stack[stack.length - 1];
    node.parent = parent;
    parent.children.push(node);
  };
  const until = (marker, from, what) => {
    const end = text.indexOf(marker, from);
    if (end < 0) throw new XmlError('Unterminated ' + what + ' at offset ' + from + '.');
    return end + marker.length;
  };
  let i = 0;
  while (i < text.length) {
    if (text[i] !== '<') {
      const next = text.indexOf('<', i);
      const end = next < 0 ? text.length : next;
      add({ type: 'text', raw: text.slice(i, end) });
      i = end;
      continue;
    }
    let end;
    if (text.startsWith('<!--', i)) {
      end = until('-->', i + 4, 'comment');
      add({ type: 'comment', raw: text.slice(i, end) });
    } else if (text.startsWith('<![CDATA[', i)) {
      end = until(']]>', i + 9, 'CDATA section');
      add({ type: 'cdata', raw: text.slice(i, end) });
    } else if (text.startsWith('<?', i)) {
      end = until('?>', i + 2, 'processing instruction');
      add({ type: 'instruction', raw: text.slice(i, end) });
    } else if (text.startsWith('<!', i)) {
      end = markupEnd(text, i + 2);
      add({ type: 'doctype', raw: text.slice(i, end) });
    } else if (text.startsWith('</', i)) {
      end = until('>', i + 2, 'end tag');
      const raw = text.slice(i, end);
      const name = raw.slice(2, -1).trim();
      const open = stack.pop();
      if (open.type !== 'element' || open.name !== name) {
        throw new XmlError('Unexpected </' + name + '> at offset ' + i + (open.type === 'element' ? '; <' + open.name + '> is open.' : '.'));
      }
      open.rawEnd = raw;
    } else {
      end = markupEnd(text, i + 1);
      const raw = text.slice(i, end);
      const { name, attributes } = parseStartTag(raw, i);
      const node = { type: 'element', name, attributes, children: [], raw, rawEnd: null, selfClosing: raw.endsWith('/>'), changed: false };
      add(node);
      if (!node.selfClosing) stack.push(node);
    }
    i = end;
  }
  if (stack.length !== 1) throw new XmlError('<' + stack[stack.length - 1].name + '> is never closed.');
  const roots = document.children.filter((n) => n.type === 'element');
  if (roots.length !== 1) throw new XmlError(roots.length ? 'The document has more than one root element.' : 'The document has no root element.');
  if (document.children.some((n) => n.type === 'text' && n.raw.trim() !== '')) throw new XmlError('Text outside the root element.');
  return document;
}

function startTag(node, selfClosing) {
  if (!node.changed && node.raw && node.selfClosing === selfClosing) return node.raw;
  const attributes = node.attributes.map((a) => ' ' + a.name + '="' + escapeAttribute(a.value) + '"').join('');
  return '<' + node.name + attributes + (selfClosing ? '/>' : '>');
}

function serialize(node) {
  switch (node.type) {
    case 'document':
      return node.children.map(serialize).join('');
    case 'element':
      if (node.children.length === 0 && (node.selfClosing || node.changed)) return startTag(node, true);
      return startTag(node, false) + node.children.map(serialize).join('') + (node.rawEnd || '</' + node.name + '>');
    default:
      return node.raw;
  }
}

function root(document) {
  return document.children.find((n) => n.type === 'element');
}

function attr(node, name) {
  const found = node.attributes.find((a) => a.name === name);
  return found ? found.value : undefined;
}

function setAttr(node, name, value) {
  const found = node.attributes.find((a) => a.name === name);
  if (found) {
    if (found.value === String(value)) return;
    found.value = String(value);
  } else {
    node.attributes.push({ name, value: String(value) });
  }
  node.changed = true;
}

function removeAttr(node, name) {
  const index = node.attributes.findIndex((a) => a.name === name);
  if (index >= 0) {
    node.attributes.splice(index, 1);
    node.changed = true;
  }
}

function children(node, name) {
  return node.children.filter((n) => n.type === 'element' && (name === undefined || n.name === name));
}

// Every element below node in document order, node itself excluded.
function descendants(node, name) {
  const found = [];
  const walk = (parent) => {
    for (const child of parent.children) {
      if (child.type !== 'element') continue;
      if (name === undefined || child.name === name) found.push(child);
      walk(child);
    }
  };
  walk(node);
  return found;
}

function textContent(node) {
  if (node.type === 'text') return decodeEntities(node.raw);
  if (node.type === 'cdata') return node.raw.slice(9, -3);
  if (node.type !== 'element' && node.type !== 'document') return '';
  return node.children.map(textContent).join('');
}

// The blanks before an element on its own line, or null when the document is not indented there.
function indentOf(node) {
  const siblings = node.parent ? node.parent.children : [];
  const previous = siblings[siblings.indexOf(node) - 1];
  if (!previous || previous.type !== 'text') return null;
  const match = /\n([ \t]*)$/.exec(previous.raw);
  return match ? match[1] : null;
}

function isBlankText(node) {
  return node && node.type === 'text' && node.raw.trim() === '';
}

// Inserts child into parent before the element `before` (or at the end), indented like its
// siblings when the document is indented.
function insertChild(parent, child, before) {
  child.parent = parent;
  const kids = parent.children;
  const parentIndent = parent.type === 'element' ? indentOf(parent) : null;
  let at = before ? kids.indexOf(before) : kids.length;
  if (at < 0) at = kids.length;
  if (parentIndent === null) {
    kids.splice(at, 0, child);
    parent.changed = parent.changed || kids.length === 1;
    return child;
  }
  const sibling = children(parent)[0];
  const siblingIndent = sibling ? indentOf(sibling) : null;
  const indent = siblingIndent !== null ? siblingIndent : parentIndent + '    ';
  if (before) {
    // ... text, [new child, text], before ...
    kids.splice(at, 0, child, { type: 'text', raw: '\n' + indent, parent });
  } else if (isBlankText(kids[kids.length - 1])) {
    kids.splice(kids.length - 1, 0, { type: 'text', raw: '\n' + indent, parent }, child);
  } else {
    kids.push({ type: 'text', raw: '\n' + indent, parent }, child, { type: 'text', raw: '\n' + parentIndent, parent });
  }
  if (parent.selfClosing) parent.changed = true;
  return child;
}

function appendChild(parent, child) {
  return insertChild(parent, child, null);
}

// Removes an element with the blank text that put it on its own line.
function removeChild(node) {
  const kids = node.parent.children;
  const index = kids.indexOf(node);
  if (index < 0) return;
  const previous = kids[index - 1];
  if (isBlankText(previous)) kids.splice(index - 1, 2);
  else kids.splice(index, 1);
  node.parent = null;
}

// ---- Rational times --------------------------------------------------------------------------

function gcd(a, b) {
  a = a < 0n ? -a : a;
  b = b < 0n ? -b : b;
  while (b) [a, b] = [b, a % b];
  return a;
}

// "1001/30000s", "5s" or "0s" as an exact fraction {num, den} of BigInts; null when it is not one.
function parseTime(text) {
  if (typeof text !== 'string') return null;
  const match = /^\s*(-?\d+)(?:\/(\d+))?s\s*$/.exec(text);
  if (!match) return null;
  const num = BigInt(match[1]);
  const den = match[2] === undefined ? 1n : BigInt(match[2]);
  if (den === 0n) return null;
  const g = gcd(num, den) || 1n;
  return { num: num / g, den: den / g };
}

function timeToSeconds(time) {
  return time ? Number(time.num) / Number(time.den) : 0;
}

function formatTime(time) {
  const g = gcd(time.num, time.den) || 1n;
  const num = time.num / g;
  const den = time.den / g;
  return den === 1n ? num + 's' : num + '/' + den + 's';
}

// Seconds rounded to whole frames of frameDuration ("1/30s", "1001/30000s"), as FCPXML time text.
// Without a usable frame duration the value is kept to the millisecond.
function secondsToRational(seconds, frameDuration) {
  const frame = typeof frameDuration === 'string' ? parseTime(frameDuration) : frameDuration;
  if (!Number.isFinite(seconds)) throw new RangeError('seconds must be a finite number');
  if (!frame || frame.num <= 0n) {
    return formatTime({ num: BigInt(Math.round(seconds * 1000)), den: 1000n });
  }
  const frames = BigInt(Math.round((seconds * Number(frame.den)) / Number(frame.num)));
  return formatTime({ num: frames * frame.num, den: frame.den });
}

// ---- FCPXML finders --------------------------------------------------------------------------

function resources(document) {
  return children(root(document), 'resources')[0] || null;
}

function resourceById(document, id) {
  const found = resources(document);
  return found ? children(found).find((r) => attr(r, 'id') === id) || null : null;
}

function events(document) {
  return descendants(root(document), 'event');
}

function projects(node) {
  return descendants(node, 'project');
}

function projectSpine(project) {
  const sequence = children(project, 'sequence')[0];
  return sequence ? children(sequence, 'spine')[0] || null : null;
}

// The frame duration of a project's sequence format, when it has one.
function sequenceFrameDuration(document, project) {
  const sequence = children(project, 'sequence')[0];
  const format = sequence && resourceById(document, attr(sequence, 'format'));
  return format ? attr(format, 'frameDuration') : undefined;
}

// Every id in the document, so new resources and text styles never collide with one.
function usedIds(document) {
  const ids = new Set();
  for (const node of descendants(document)) {
    const id = attr(node, 'id');
    if (id) ids.add(id);
  }
  return ids;
}

function freshId(ids, prefix) {
  for (let n = 1; ; n++) {
    const id = prefix + n;
    if (!ids.has(id)) {
      ids.add(id);
      return id;
    }
  }
}

module.exports = {
  XmlError,
  parse,
  serialize,
  root,
  element,
  textNode,
  attr,
  setAttr,
  removeAttr,
  children,
  descendants,
  textContent,
  insertChild,
  appendChild,
  removeChild,
  decodeEntities,
  escapeText,
  escapeAttribute,
  parseTime,
  timeToSeconds,
  formatTime,
  secondsToRational,
  resources,
  resourceById,
  events,
  projects,
  projectSpine,
  sequenceFrameDuration,
  usedIds,
  freshId,
};
