'use strict';
// fcp_captions: transcribe a clip through the tool API, group its words, add them to a project as
// native Final Cut captions, normalise their times and write the project through the edit route.

const titles = require('./fcpxml_caption_titles.js');

// ElevenLabs answers ISO 639-3 codes; Final Cut's caption roles use the two-letter ones.
const TWO_LETTER = {
  eng: 'en', spa: 'es', fra: 'fr', deu: 'de', ita: 'it', por: 'pt', nld: 'nl', rus: 'ru', jpn: 'ja',
  kor: 'ko', zho: 'zh', cmn: 'zh', ara: 'ar', hin: 'hi', pol: 'pl', tur: 'tr', swe: 'sv', dan: 'da',
  nor: 'no', fin: 'fi', ukr: 'uk', ces: 'cs', ell: 'el', heb: 'he',
};

function captionLanguage(requested, transcribed) {
  const code = String(requested || transcribed || 'en').trim().toLowerCase();
  return TWO_LETTER[code] || code || 'en';
}

// core: the shared tool core (utils.js): callJSON, readWorkspaceText, normalizeAndWrite.
async function run(core, args, ctx) {
  const captionsFile = 'assets/audio/captions_' + Math.floor(Date.now() / 1000) + '.json';
  const record = await core.callJSON(ctx, '/proxy/transcribe', { input_file: args.input_file, output_file: captionsFile });
  const words = titles.recordWords(record);
  const groups = titles.groupWords(words);
  if (groups.length === 0) throw new core.ToolError('The transcript has no words to caption: ' + captionsFile);
  const source = core.readWorkspaceText(ctx, args.fcpxml_path);
  const language = captionLanguage(args.language, record.language_code);
  const placed = titles.addCaptions(source, groups, { offsetSeconds: args.offset_seconds || 0, language });
  const written = await core.normalizeAndWrite(ctx, placed.fcpxml, args.fcpxml_path);
  return {
    success: true,
    captions_file: record.output_file || captionsFile,
    language,
    word_count: words.length,
    caption_count: placed.count,
    fcpxml_path: written.fcpxml_path,
    merge_status: written.merge_status,
    warnings: written.warnings || [],
  };
}

module.exports = { run, captionLanguage };
