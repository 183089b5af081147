'use strict';
// The option table: one entry per tool, the summary and the options, exactly as the scripts' help
// texts give them; the command-line parser, the OpenCode description and the OpenCode argument
// schema all read it.
// Types: string, number, json (an object, or its JSON text on the command line), boolean.

const { UsageError } = require('./utils_errors.js');

function option(name, type, description, required = false) {
  return { name, type, required, description };
}

const TOOLS = {
  get_fcpxml: {
    summary: "Read the workspace's current Final Cut library FCPXML (this turn's fresh export).",
    options: [
      option('project', 'string', 'Keep only this project, with every resource, in the output document.'),
      option('event', 'string', 'Event that holds the project when two events have one of that name.'),
      option('output', 'string', 'Write the document to this .fcpxml under fcp/snapshots/, fcp/proposals/ or fcp/threads/ instead of printing it.'),
    ],
  },
  list_fcpxml_projects: {
    summary: 'List the events and projects of the workspace\'s current library FCPXML.',
    options: [option('event', 'string', 'Only list the projects of this event.')],
  },
  validate_fcpxml: {
    summary: 'Check an FCPXML file against the Final Cut authoring profile and the importer probe.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml file to check (required).', true),
      option('event', 'string', "Event that the importer probe imports into (default: the workspace's event)."),
      option('project_name', 'string', 'Name the proposal will give the project: the importer probe then judges the candidate as it will be proposed.'),
    ],
  },
  normalize_fcpxml_times: {
    summary: 'Rewrite quorvel-offset-seconds, quorvel-duration-seconds and quorvel-centered-cut-seconds as FCPXML rational times.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml file to normalise (required).', true),
      option('fps', 'number', "Whole frame rate to round to (default: the sequence format's frame duration)."),
      option('output', 'string', 'Where to write the result (default: the input file itself).'),
    ],
  },
  propose_fcpxml_project: {
    summary: 'Store an FCPXML candidate as a Final Cut proposal and import it as a new project.',
    options: [
      option('fcpxml_path', 'string', 'Workspace-relative .fcpxml candidate under fcp/proposals/ (required).', true),
      option('project_name', 'string', 'Name of the new Final Cut project (required).', true),
      option('event', 'string', "Event to import into (default: the turn's event, else Quorvel Imports)."),
      option('no_import', 'boolean', 'Store the proposal only; do not import it into the library.'),
    ],
  },
  render_fcpxml_project: {
    summary: 'Render a project of the Final Cut library to a movie, or an FCPXML file to a readable YAML preview of its segments.',
    options: [
      option('project', 'string', "Library project to render (default: the turn's project)."),
      option('event', 'string', "Event that holds the project (default: the turn's event when the project is the turn's)."),
      option('start', 'number', 'First frame of the range to render, given with --end.'),
      option('end', 'number', 'Last frame of the range to render, given with --start.'),
      option('scale', 'number', 'Size factor above 0 and at most 1 (default 1).'),
      option('output', 'string', 'Workspace path of the movie (default renders/PROJECT.mov).'),
      option('overwrite', 'boolean', 'Replace the movie at --output when one is there.'),
      option('preview', 'string', 'Instead of a movie, write the YAML preview of this workspace-relative .fcpxml file.'),
      option('proposal_id', 'string', 'Folder under fcp/proposals/ that receives preview.yaml (default: a new id).'),
    ],
  },
  fcp_captions: {
    summary: "Transcribe a clip's speech and add it to a project as Final Cut captions.",
    options: [
      option('input_file', 'string', 'Media to transcribe: workspace path, absolute path or FCP media reference (required).', true),
      option('fcpxml_path', 'string', 'Workspace-relative project .fcpxml under fcp/proposals/ or fcp/snapshots/ that receives the captions (required).', true),
      option('offset_seconds', 'number', 'Timeline time at which the media starts (default 0).'),
      option('language', 'string', "Caption language code (default: the transcript's language)."),
    ],
  },
  captions_to_fcpxml_titles: {
    summary: "Turn a captions file into Basic Title clips on a project's timeline.",
    options: [
      option('captions_file', 'string', 'Transcription record JSON with word start and end seconds (required).', true),
      option('source_fcpxml_path', 'string', 'Workspace-relative project .fcpxml that receives the titles (required).', true),
      option('output', 'string', 'Where to write the result (default: the source file itself).'),
      option('offset_seconds', 'number', 'Timeline time at which the captions start (default 0).'),
      option('max_chars', 'number', 'Longest title line in characters (default 32).'),
    ],
  },
  add_asset_to_fcp_event: {
    summary: 'Add a workspace media file to a Final Cut event as a browser clip.',
    options: [
      option('source', 'string', 'Workspace media file to add, for example assets/video/clip.mp4 (required).', true),
      option('event', 'string', "Event to add it to (default: the turn's event, else Quorvel Imports)."),
      option('name', 'string', 'Clip name in Final Cut (default: the file name without its extension).'),
    ],
  },
  elevenlabs: {
    summary: "Call the ElevenLabs API through Quorvel's signed-in proxy: speech, transcription, music, sound effects, voice changing.",
    options: [
      option('path', 'string', 'API path after /v1/, for example text-to-speech/VOICE_ID (required).', true),
      option('method', 'string', 'HTTP method (default: POST when a body or file is given, else GET).'),
      option('body_json', 'json', 'JSON request body.'),
      option('file', 'string', 'Workspace file sent as multipart form data.'),
      option('field', 'string', 'Form field of the file (default file).'),
      option('form_json', 'json', 'Further multipart text fields as a JSON object.'),
      option('output', 'string', 'Where to save an audio answer (default assets/audio/elevenlabs_TIME.EXT).'),
      option('overwrite', 'boolean', 'Replace the file at --output when one is there.'),
    ],
  },
  multimodal_summarizer: {
    summary: "Describe a video or audio file of at most 20 MiB with the backend's multimodal model.",
    options: [
      option('asset_path', 'string', 'Workspace path, absolute path, file URL or FCP media reference (required).', true),
      option('media_kind', 'string', 'Kind of media (default: from the file extension).'),
      option('prompt', 'string', 'What to look or listen for.'),
    ],
  },
  search_voice_library: {
    summary: "Search the shared voice library, list the user's voices, or add a library voice.",
    options: [
      option('search', 'string', 'Words to search for.'),
      option('gender', 'string', 'Filter, for example female.'),
      option('age', 'string', 'Filter, for example young.'),
      option('accent', 'string', 'Filter, for example british.'),
      option('language', 'string', 'Filter, for example en.'),
      option('category', 'string', 'Filter, for example professional.'),
      option('use_cases', 'string', 'Filter, for example narration.'),
      option('page_size', 'number', 'Results per page, 1 to 100 (default 10).'),
      option('mine', 'boolean', 'List the voices available to the user instead of searching.'),
      option('add_json', 'json', "Add a library voice to the user's voices; the JSON goes to the backend as is."),
    ],
  },
  annotate_frames: {
    summary: 'Extract evenly spaced video frames with a normalized grid to locate subjects in top-left 0-1 coordinates.',
    options: [
      option('asset_path', 'string', 'Video: workspace path, absolute path or FCP media reference (required).', true),
      option('output_dir', 'string', 'Workspace folder for the frames (default generated/frames/NAME).'),
      option('num_frames', 'number', 'Number of frames, 0 to 20 (default 4).'),
      option('start_time', 'number', 'Window start in seconds.'),
      option('end_time', 'number', 'Window end in seconds.'),
      option('max_dim', 'number', 'Longest frame side in pixels (default 720).'),
      option('grid', 'number', 'Grid cells per side; 0 keeps the frames plain (default 10).'),
    ],
  },
  social_video: {
    summary: "Download a social video through Quorvel's backend: page URL in, signed video URL out.",
    options: [option('url', 'string', 'Page URL of the video, exactly as the user gave it (required).', true)],
  },
  get_draft: {
    summary: "Read the open project's timeline as its YAML draft; the editor keeps it as the base of this session's edits.",
    options: [
      option('output', 'string', 'Also write the YAML to this new workspace file, for example drafts/edit.yaml.'),
      option('overwrite', 'boolean', 'Replace the file at --output when one is there.'),
    ],
  },
  edit_draft: {
    summary: 'Apply a rewritten YAML draft to the project open in Quorvel, merged with the user\'s edits as one undoable Agent Edit step.',
    options: [
      option('yaml_file', 'string', 'Workspace YAML file with the whole rewritten draft (required).', true),
      option('override_warnings', 'boolean', 'Apply the draft although the validator only warns about it.'),
    ],
  },
  validate_draft: {
    summary: 'Check a YAML draft with the exporter\'s semantic validator before applying or rendering it.',
    options: [option('yaml_file', 'string', 'Workspace YAML file to check (required).', true)],
  },
  render_draft: {
    summary: 'Render a YAML draft to a preview movie in the workspace.',
    options: [
      option('yaml_file', 'string', "Workspace YAML file to render (default: the project's current draft)."),
      option('output', 'string', 'Workspace path of the new movie (default renders/draft_TIME.mp4).'),
    ],
  },
  captions: {
    summary: "Transcribe a clip's speech into a caption segment for the editor's timeline.",
    options: [
      option('input_file', 'string', 'Workspace audio or video file to transcribe (required).', true),
      option('output', 'string', 'Where to write the caption segment JSON (default generated/captions/NAME_captions.json).'),
    ],
  },
  clean_voice: {
    summary: "Isolate the voice of a clip from its background noise with the backend's voice cleaner.",
    options: [
      option('input_file', 'string', 'Workspace audio or video file with the voice (required).', true),
      option('output', 'string', 'Where to write the cleaned audio (default assets/audio/NAME_cleaned.m4a).'),
    ],
  },
  lakefs_control: {
    summary: "Run a lakectl command on the cloud copy of this project (Quorvel's cloud sync): branches, commits, files, diffs.",
    options: [
      option('command', 'string', 'The lakectl command without the program name, for example branch list, fs ls data/ or status (required).', true),
    ],
  },
  generate: {
    summary: "Run one of Quorvel's generative tasks (listed in GenerateToolsAgent.json and the generate-tools-guide skill) and save the result in the workspace.",
    options: [
      option('task', 'string', 'Task id from GenerateToolsAgent.json, for example text_to_image; a family id picks its default task.'),
      option('model', 'string', 'Model id of the task; required when the task offers more than one.'),
      option('filepath', 'string', "Workspace-relative destination such as assets/image/out.png; an extension must match the task's output type (required).", true),
      option('input_path_or_url', 'string', 'remove_background only: the source clip, a file under assets/ or an http(s) URL.'),
      option('inputs', 'json', 'The other inputs by id, for example {"prompt": "a red fox", "aspect_ratio": "16:9"}; asset inputs are files under assets/.'),
    ],
  },
  ffmpeg: {
    summary: "Run ffmpeg (or ffprobe) in the workspace through Quorvel's media route; outputs land in the workspace, never on its own records, and replace an existing file only when the command holds -y.",
    options: [
      option('command', 'string', 'Arguments after the program name, for example -i in.mp4 -t 5 out.mp4 (required).', true),
      option('batch_inputs', 'json', 'Input files to run the command once each for; the command then uses {input}, {stem} or {ext}.'),
      option('timeout', 'number', 'Seconds each command may run, at most 600.'),
      option('use_ffprobe', 'boolean', 'Run ffprobe instead of ffmpeg.'),
    ],
  },
};

function toolEntry(tool) {
  const entry = TOOLS[tool];
  if (!entry) throw new Error('Unknown tool ' + tool);
  return entry;
}

function optionOf(tool, name) {
  return toolEntry(tool).options.find((o) => o.name === name);
}

function convert(tool, name, value) {
  const spec = optionOf(tool, name);
  if (!spec) throw new UsageError('Unknown option --' + name + '.');
  if (value === undefined || value === null) return undefined;
  switch (spec.type) {
    case 'boolean':
      if (typeof value === 'boolean') return value;
      if (value === 'true' || value === '1' || value === '') return true;
      if (value === 'false' || value === '0') return false;
      throw new UsageError('--' + name + ' is a switch: give it without a value, or as true or false.');
    case 'number': {
      const number = typeof value === 'number' ? value : String(value).trim() === '' ? NaN : Number(value);
      if (!Number.isFinite(number)) throw new UsageError('--' + name + ' must be a number.');
      return number;
    }
    case 'json':
      if (typeof value !== 'string') return value;
      try {
        return JSON.parse(value);
      } catch (_) {
        throw new UsageError('--' + name + ' must be valid JSON.');
      }
    default:
      if (typeof value !== 'string') throw new UsageError('--' + name + ' must be text.');
      return value;
  }
}

// Checks and converts a tool's arguments (from the command line or an OpenCode call).
function normalizeArgs(tool, given) {
  const args = {};
  for (const [name, value] of Object.entries(given || {})) {
    const converted = convert(tool, name, value);
    if (converted !== undefined) args[name] = converted;
  }
  for (const spec of toolEntry(tool).options) {
    if (spec.required && (args[spec.name] === undefined || (typeof args[spec.name] === 'string' && !args[spec.name].trim()))) {
      throw new UsageError('--' + spec.name + ' is required.');
    }
  }
  return args;
}

// --name value, --name=value, or a bare --flag for a switch.
function parseArgv(tool, argv) {
  const given = {};
  for (let i = 0; i < argv.length; i++) {
    const item = argv[i];
    const match = /^--([A-Za-z0-9][A-Za-z0-9_-]*)(?:=([\s\S]*))?$/.exec(item);
    if (!match) throw new UsageError('Unexpected argument ' + JSON.stringify(item) + '; options are --name value.');
    const name = match[1];
    const spec = optionOf(tool, name);
    if (!spec) throw new UsageError('Unknown option --' + name + '.');
    if (name in given) throw new UsageError('--' + name + ' is given twice.');
    if (match[2] !== undefined) {
      given[name] = match[2];
    } else if (spec.type === 'boolean') {
      given[name] = true;
    } else if (i + 1 < argv.length && !/^--[A-Za-z0-9]/.test(argv[i + 1])) {
      given[name] = argv[++i];
    } else {
      throw new UsageError('--' + name + ' needs a value.');
    }
  }
  return normalizeArgs(tool, given);
}

// The OpenCode description: the summary and every option.
function describe(tool) {
  const entry = toolEntry(tool);
  const lines = entry.options.map((o) => '- ' + o.name + ' (' + o.type + (o.required ? ', required' : ', optional') + '): ' + o.description);
  return entry.summary + (lines.length ? '\n\nArguments:\n' + lines.join('\n') : '');
}

// The OpenCode argument schema, built with the zod that the plugin hands over as tool.schema.
function zodArgs(tool, z) {
  const shape = {};
  for (const o of toolEntry(tool).options) {
    let schema;
    if (o.type === 'number') schema = z.number();
    else if (o.type === 'boolean') schema = z.boolean();
    else if (o.type === 'json') schema = o.name === 'batch_inputs' ? z.array(z.string()) : z.record(z.string(), z.any());
    else schema = z.string();
    schema = schema.describe(o.description);
    shape[o.name] = o.required ? schema : schema.optional();
  }
  return shape;
}

module.exports = { TOOLS, normalizeArgs, parseArgv, describe, zodArgs };
