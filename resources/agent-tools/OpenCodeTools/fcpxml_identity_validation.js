'use strict';
// Compares the assets of a candidate FCPXML with the library's: an asset that names a library
// asset's uid but points at other media, or an asset the library does not have, is worth a line
// before a proposal goes to Final Cut. These are hints, not validation errors: new media (a
// generated clip under assets/) legitimately arrives with a proposal.

const fs = require('node:fs');
const { fileURLToPath } = require('node:url');
const xml = require('./fcpxml_utils.js');

// [{id, uid, name, src}] for every <asset> of a document.
function assetIdentities(text) {
  const document = xml.parse(text);
  const resources = xml.resources(document);
  if (!resources) return [];
  return xml.children(resources, 'asset').map((asset) => {
    const rep = xml.children(asset, 'media-rep')[0];
    return {
      id: xml.attr(asset, 'id') || null,
      uid: xml.attr(asset, 'uid') || null,
      name: xml.attr(asset, 'name') || null,
      src: (rep ? xml.attr(rep, 'src') : xml.attr(asset, 'src')) || null,
    };
  });
}

function mediaExists(src) {
  if (!src) return false;
  try {
    return fs.statSync(src.startsWith('file:') ? fileURLToPath(src) : src).isFile();
  } catch (_) {
    return false;
  }
}

function label(asset) {
  return (asset.name ? '"' + asset.name + '"' : 'asset') + (asset.id ? ' (' + asset.id + ')' : '');
}

function identityWarnings(candidateText, libraryText) {
  const library = assetIdentities(libraryText);
  const byUid = new Map(library.filter((a) => a.uid).map((a) => [a.uid, a]));
  const bySrc = new Set(library.map((a) => a.src).filter(Boolean));
  const warnings = [];
  for (const asset of assetIdentities(candidateText)) {
    const known = asset.uid ? byUid.get(asset.uid) : undefined;
    if (known && asset.src && known.src && known.src !== asset.src) {
      warnings.push(label(asset) + ' has the uid of library asset ' + label(known) + ' but points at other media: ' + asset.src);
    } else if (!known && !(asset.src && bySrc.has(asset.src))) {
      warnings.push(mediaExists(asset.src)
        ? label(asset) + ' is not in the library yet; Final Cut imports its media with the proposal: ' + asset.src
        : label(asset) + ' is not in the library and its media is missing: ' + (asset.src || 'no media-rep src'));
    }
  }
  return warnings;
}

module.exports = { assetIdentities, identityWarnings };
