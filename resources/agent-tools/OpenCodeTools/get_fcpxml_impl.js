'use strict';
// Reading the library FCPXML: the whole document, one project with every resource, the list of
// events and projects, and the import document that puts one media file into an event.

const path = require('node:path');
const { pathToFileURL } = require('node:url');
const xml = require('./fcpxml_utils.js');

function nameOf(node) {
  return xml.attr(node, 'name') || '';
}

// The document cut down to one project: <resources> stay whole; of the library and events only
// the ancestors of the project remain (other events, projects and browser clips go), so the
// result is the basis of a proposal for exactly that project.
function extractProject(text, projectName, eventName) {
  const document = xml.parse(text);
  const top = xml.root(document);
  const matches = xml.projects(top).filter((project) => {
    if (nameOf(project) !== projectName) return false;
    if (!eventName) return true;
    const event = project.parent && project.parent.type === 'element' && project.parent.name === 'event' ? project.parent : null;
    return event !== null && nameOf(event) === eventName;
  });
  if (matches.length === 0) {
    const names = xml.projects(top).map(nameOf);
    const where = eventName ? ' in event ' + eventName : '';
    throw new Error('No project named ' + projectName + where + '; projects: ' + (names.length ? names.join(', ') : 'none') + '.');
  }
  const project = matches[0];
  const keep = new Set();
  for (let node = project; node && node !== document; node = node.parent) keep.add(node);
  const prune = (parent) => {
    for (const child of xml.children(parent)) {
      if (keep.has(child)) {
        if (child !== project) prune(child);
      } else if (parent !== top || child.name !== 'resources') {
        xml.removeChild(child);
      }
    }
  };
  prune(top);
  return xml.serialize(document);
}

function eventsOf(top) {
  return xml.descendants(top, 'event');
}

// Events and their projects; `active` marks the turn's project in the turn's event.
function listProjects(text, { event, activeEvent, activeProject } = {}) {
  const document = xml.parse(text);
  const top = xml.root(document);
  const library = xml.descendants(top, 'library')[0];
  const events = eventsOf(top)
    .filter((node) => !event || nameOf(node) === event)
    .map((node) => ({
      name: nameOf(node),
      uid: xml.attr(node, 'uid') || null,
      projects: xml.children(node, 'project').map((project) => {
        const sequence = xml.children(project, 'sequence')[0];
        const format = sequence && xml.resourceById(document, xml.attr(sequence, 'format'));
        return {
          name: nameOf(project),
          uid: xml.attr(project, 'uid') || null,
          duration: sequence ? xml.attr(sequence, 'duration') || null : null,
          format: format ? xml.attr(format, 'name') || xml.attr(format, 'id') || null : null,
          active: Boolean(activeProject) && nameOf(project) === activeProject && (!activeEvent || nameOf(node) === activeEvent),
        };
      }),
    }));
  if (event && events.length === 0) {
    throw new Error('No event named ' + event + '; events: ' + (eventsOf(top).map(nameOf).join(', ') || 'none') + '.');
  }
  return { library: library ? xml.attr(library, 'location') || null : null, events };
}

function fcpxmlVersion(text) {
  try {
    return xml.attr(xml.root(xml.parse(text)), 'version') || '1.11';
  } catch (_) {
    return '1.11';
  }
}

// Frame duration text for a probed rate such as "30000/1001" or "25/1".
function frameDurationFor(rate) {
  const match = /^(\d+)\/(\d+)$/.exec(String(rate || ''));
  if (!match || Number(match[1]) === 0) return undefined;
  return xml.formatTime({ num: BigInt(match[2]), den: BigInt(match[1]) });
}

// An FCPXML document that adds one media file to an event as a browser clip. `probe` is what
// ffprobe told about the file: {duration, hasVideo, hasAudio, width, height, rate}; a still image
// has video, no audio and no rate.
function assetImportDocument({ version, file, eventName, clipName, probe }) {
  const still = probe.hasVideo && !probe.hasAudio && !probe.rate;
  const frameDuration = still ? undefined : frameDurationFor(probe.rate);
  const duration = still ? '10s' : xml.secondsToRational(Math.max(probe.duration || 0, 0.001), frameDuration || '1/1000s');
  const formatAttributes = { id: 'r1', name: 'FFVideoFormatRateUndefined' };
  if (probe.hasVideo && probe.width && probe.height) {
    formatAttributes.width = probe.width;
    formatAttributes.height = probe.height;
    if (frameDuration) formatAttributes.frameDuration = frameDuration;
  }
  const asset = xml.element('asset', {
    id: 'r2',
    name: clipName,
    start: '0s',
    duration,
    hasVideo: probe.hasVideo ? '1' : undefined,
    format: probe.hasVideo ? 'r1' : undefined,
    hasAudio: probe.hasAudio ? '1' : undefined,
    audioSources: probe.hasAudio ? '1' : undefined,
    audioChannels: probe.hasAudio ? '2' : undefined,
  }, [xml.element('media-rep', { kind: 'original-media', src: pathToFileURL(path.resolve(file)).href })]);
  const clip = xml.element('asset-clip', {
    ref: 'r2',
    name: clipName,
    duration,
    format: probe.hasVideo ? 'r1' : undefined,
  });
  const resources = xml.element('resources', {}, probe.hasVideo ? [xml.element('format', formatAttributes), asset] : [asset]);
  const event = xml.element('event', { name: eventName }, [clip]);
  const top = xml.element('fcpxml', { version }, [resources, event]);
  return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE fcpxml>\n' + xml.serialize(top) + '\n';
}

module.exports = { extractProject, listProjects, fcpxmlVersion, assetImportDocument, frameDurationFor };
