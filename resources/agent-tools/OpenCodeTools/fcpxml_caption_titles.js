'use strict';
// Words of a transcription record grouped into lines, and those lines placed on a project's
// timeline as Final Cut captions or as Basic Title clips. Times are written as authoring
// attributes (quorvel-offset-seconds, quorvel-duration-seconds); the normalize route turns them
// into frame-aligned rational times afterwards.

const xml = require('./fcpxml_utils.js');

const DEFAULTS = { maxChars: 32, maxSeconds: 3, pauseSeconds: 0.5 };

// Consecutive words, at most maxChars characters and maxSeconds long per group; a pause of
// pauseSeconds or more starts a new group.
function groupWords(words, options = {}) {
  const { maxChars, maxSeconds, pauseSeconds } = { ...DEFAULTS, ...options };
  const groups = [];
  let current = null;
  for (const word of words || []) {
    const text = String(word.text == null ? '' : word.text).trim();
    const start = Number(word.start);
    const end = Number(word.end);
    if (!text || !Number.isFinite(start) || !Number.isFinite(end) || end < start) continue;
    if (current) {
      const joined = current.text + ' ' + text;
      const pause = start - current.end;
      if (joined.length > maxChars || end - current.start > maxSeconds || pause >= pauseSeconds) {
        groups.push(current);
        current = null;
      } else {
        current.text = joined;
        current.end = end;
        continue;
      }
    }
    current = { text, start, end };
  }
  if (current) groups.push(current);
  return groups;
}

// Words from a transcription record: {"words": [{"text", "start", "end"}]}.
function recordWords(record) {
  const words = record && Array.isArray(record.words) ? record.words : [];
  return words.filter((word) => word && word.type !== 'spacing');
}

// Child elements that come after connected clips inside a clip.
const AFTER_CONNECTED = new Set([
  'marker', 'chapter-marker', 'rating', 'keyword', 'analysis-marker', 'hidden-clip-marker',
  'audio-channel-source', 'audio-role-source', 'sync-source', 'filter-video', 'filter-video-mask',
  'filter-audio', 'metadata', 'reserved',
]);
const SPINE_ITEMS = new Set(['asset-clip', 'clip', 'video', 'audio', 'title', 'gap', 'ref-clip', 'sync-clip', 'mc-clip']);

// The project's spine items with their timeline ranges in seconds.
function spineItems(project) {
  const spine = xml.projectSpine(project);
  if (!spine) throw new Error('The project has no spine to connect clips to.');
  let cursor = 0;
  return xml.children(spine).filter((node) => SPINE_ITEMS.has(node.name) || node.name === 'transition').map((node) => {
    const offsetTime = xml.parseTime(xml.attr(node, 'offset'));
    const offset = offsetTime ? xml.timeToSeconds(offsetTime) : cursor;
    const duration = xml.timeToSeconds(xml.parseTime(xml.attr(node, 'duration')));
    const start = xml.timeToSeconds(xml.parseTime(xml.attr(node, 'start')));
    cursor = offset + duration;
    return { node, offset, duration, start };
  }).filter((item) => SPINE_ITEMS.has(item.node.name));
}

// The spine item under a timeline time, else the last one that starts before it.
function itemAt(items, seconds) {
  let chosen = null;
  for (const item of items) {
    if (item.offset <= seconds + 1e-9) chosen = item;
    if (seconds < item.offset + item.duration) break;
  }
  return chosen || items[0] || null;
}

function connect(item, node) {
  const before = xml.children(item.node).find((child) => AFTER_CONNECTED.has(child.name)) || null;
  xml.insertChild(item.node, node, before);
}

function round3(value) {
  return String(Math.round(value * 1000) / 1000);
}

// One connected element per group: the element comes from make(group, index) and is given its
// lane and its authoring times in the local time of the spine item under the group's start.
function placeGroups(document, project, groups, offsetSeconds, make) {
  const items = spineItems(project);
  if (items.length === 0) throw new Error('The project has no clips on its spine to connect to.');
  let placed = 0;
  groups.forEach((group, index) => {
    const at = offsetSeconds + group.start;
    const item = itemAt(items, at);
    const node = make(group, index);
    xml.setAttr(node, 'lane', '1');
    xml.setAttr(node, 'quorvel-offset-seconds', round3(item.start + (at - item.offset)));
    xml.setAttr(node, 'quorvel-duration-seconds', round3(Math.max(group.end - group.start, 0.1)));
    connect(item, node);
    placed++;
  });
  return placed;
}

function projectOf(document, projectName) {
  const all = xml.projects(xml.root(document));
  const project = projectName ? all.find((p) => xml.attr(p, 'name') === projectName) : all[0];
  if (!project) throw new Error(projectName ? 'No project named ' + projectName + ' in the document.' : 'The document holds no <project>.');
  return project;
}

function textWithStyle(text, styleId) {
  return xml.element('text', {}, [xml.element('text-style', { ref: styleId }, [text])]);
}

// Native captions: role "iTT?captionFormat=ITT.<language>".
function addCaptions(text, groups, { offsetSeconds = 0, language = 'en', projectName } = {}) {
  const document = xml.parse(text);
  const project = projectOf(document, projectName);
  const ids = xml.usedIds(document);
  const count = placeGroups(document, project, groups, offsetSeconds, (group) => {
    const styleId = xml.freshId(ids, 'qcap');
    return xml.element('caption', { name: group.text, role: 'iTT?captionFormat=ITT.' + language }, [
      textWithStyle(group.text, styleId),
      xml.element('text-style-def', { id: styleId }, [
        xml.element('text-style', { font: 'Helvetica', fontSize: '13', fontFace: 'Regular', fontColor: '1 1 1 1', backgroundColor: '0 0 0 1' }),
      ]),
    ]);
  });
  return { fcpxml: xml.serialize(document), count };
}

const BASIC_TITLE_UID = '.../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti';

function basicTitleEffect(document, ids) {
  const resources = xml.resources(document);
  if (!resources) throw new Error('The document has no <resources>.');
  const existing = xml.children(resources, 'effect').find((effect) => {
    const name = (xml.attr(effect, 'name') || '').toLowerCase();
    const uid = (xml.attr(effect, 'uid') || '').toLowerCase();
    return name === 'basic title' || uid.endsWith('basic title.localized/basic title.moti');
  });
  if (existing) return xml.attr(existing, 'id');
  const id = xml.freshId(ids, 'r');
  xml.appendChild(resources, xml.element('effect', { id, name: 'Basic Title', uid: BASIC_TITLE_UID }));
  return id;
}

// Basic Title clips in the lower third, centred, with the three published parameters Final Cut
// needs to place them (Position in 1920x1080 template units, Flatten, Alignment).
function addTitles(text, groups, { offsetSeconds = 0, projectName } = {}) {
  const document = xml.parse(text);
  const project = projectOf(document, projectName);
  const ids = xml.usedIds(document);
  const effect = basicTitleEffect(document, ids);
  const count = placeGroups(document, project, groups, offsetSeconds, (group) => {
    const styleId = xml.freshId(ids, 'qtitle');
    return xml.element('title', { ref: effect, name: group.text }, [
      xml.element('param', { name: 'Position', key: '9999/999166631/999166633/1/100/101', value: '0 -380' }),
      xml.element('param', { name: 'Flatten', key: '9999/999166631/999166633/2/351', value: '1' }),
      xml.element('param', { name: 'Alignment', key: '9999/999166631/999166633/2/354/999169573/401', value: '1 (Center)' }),
      textWithStyle(group.text, styleId),
      xml.element('text-style-def', { id: styleId }, [
        xml.element('text-style', { font: 'Helvetica', fontSize: '48', fontFace: 'Regular', fontColor: '1 1 1 1', alignment: 'center' }),
      ]),
    ]);
  });
  return { fcpxml: xml.serialize(document), count };
}

module.exports = { groupWords, recordWords, addCaptions, addTitles, spineItems, itemAt, round3 };
