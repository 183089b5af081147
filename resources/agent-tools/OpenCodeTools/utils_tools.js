'use strict';
// The tools themselves, and the one way to run one: from the command line or from an OpenCode
// call. The FCPXML modules are loaded inside the tools that need them, so the other tools also
// work with only elevenlabs_proxy_core.js beside the core.

const fs = require('node:fs');
const path = require('node:path');
const errors = require('./utils_errors.js');
const files = require('./utils_files.js');
const paths = require('./utils_paths.js');
const toolAPI = require('./utils_tool_api.js');
const { runQuorvelCLI } = require('./utils_processes.js');
const { runEditorCommand } = require('./utils_editor_commands.js');
const { generateRequest, splitWords, shellQuote, probeMedia } = require('./utils_generation.js');
const { normalizeArgs } = require('./utils_option_table.js');

const { ToolError, UsageError, text } = errors;
const { atomicWrite, moveIntoPlace, removeLeftoversOf, temporaryPathFor } = files;
const { alreadyThere, libraryPath, outputTarget, quorvelCLI, readWorkspaceText, resolveInWorkspace, workspaceRelative, writablePath } = paths;
const { request, callJSON, libraryFcpxml, normalizeAndWrite, parsedAnswer, rewritesSource, routeError, withoutBulk, writeFcpxml } = toolAPI;

const DEFAULT_IMPORT_EVENT = 'Quorvel Imports';

// The core a workflow module is handed: the errors, the file work, the paths and the tool API.
const workflowCore = { ...errors, ...files, ...paths, ...toolAPI };

function fcpxmlModule(name) {
  return require('./' + name);
}

const implementations = {
  async get_fcpxml(args, ctx) {
    let document = await libraryFcpxml(ctx);
    if (args.project) {
      try {
        document = fcpxmlModule('get_fcpxml_impl.js').extractProject(document, args.project, args.event);
      } catch (error) {
        throw new ToolError(error.message);
      }
    } else if (args.event) {
      throw new UsageError('--event narrows --project; give --project too.');
    }
    if (!args.output) return document;
    return await writeFcpxml(ctx, args.output, document);
  },

  async list_fcpxml_projects(args, ctx) {
    const document = await libraryFcpxml(ctx);
    try {
      const listing = fcpxmlModule('get_fcpxml_impl.js').listProjects(document, {
        event: args.event,
        activeEvent: text(ctx.env.QUORVEL_FCP_EVENT_NAME),
        activeProject: text(ctx.env.QUORVEL_FCP_PROJECT_NAME),
      });
      return { success: true, ...listing };
    } catch (error) {
      throw new ToolError(error.message);
    }
  },

  async validate_fcpxml(args, ctx) {
    const body = { fcpxml_path: args.fcpxml_path };
    // With the proposal's name the candidate goes to the event the proposal would import it into.
    const event = args.event || (args.project_name ? text(ctx.env.QUORVEL_FCP_EVENT_NAME) : '');
    if (event) body.event = event;
    if (args.project_name) body.project_name = args.project_name;
    const answer = await request(ctx, 'POST', '/final-cut/xml/validate', Buffer.from(JSON.stringify(body)));
    const report = parsedAnswer(answer);
    if (answer.status !== 200 && answer.status !== 422) throw routeError(answer, report);
    const result = { ...report, success: answer.status === 200, http_status: answer.status };
    try {
      const candidate = readWorkspaceText(ctx, args.fcpxml_path);
      result.identity_warnings = fcpxmlModule('fcpxml_identity_validation.js').identityWarnings(candidate, await libraryFcpxml(ctx));
    } catch (error) {
      result.identity_warnings = ['Asset identities were not compared: ' + error.message];
    }
    Object.assign(result, fcpxmlModule('fcpxml_validation_reporting.js').summarize(report));
    if (!result.success) throw new ToolError(result.summary, result);
    return result;
  },

  async normalize_fcpxml_times(args, ctx) {
    const body = { fcpxml_path: args.fcpxml_path };
    if (args.fps !== undefined) body.fps = args.fps;
    const normalized = await callJSON(ctx, '/final-cut/xml/normalize-times', body);
    const written = await writeFcpxml(ctx, args.output || args.fcpxml_path, normalized.fcpxml,
      { session: !rewritesSource(ctx, args.fcpxml_path, args.output) });
    return {
      success: true,
      fcpxml_path: written.fcpxml_path,
      conversion_count: normalized.conversion_count,
      conversions: normalized.conversions,
      canonical_hash: normalized.canonical_hash,
      merge_status: written.merge_status,
      warnings: written.warnings || [],
    };
  },

  async propose_fcpxml_project(args, ctx) {
    const event = args.event || text(ctx.env.QUORVEL_FCP_EVENT_NAME) || undefined;
    const body = { fcpxml_path: args.fcpxml_path, project_name: args.project_name };
    if (event) body.event = event;
    const proposal = withoutBulk(await callJSON(ctx, '/final-cut/xml/propose', body));
    const result = {
      success: true,
      proposal_id: proposal.proposal_id,
      proposal_fcpxml_path: proposal.proposal_fcpxml_path,
      warnings: proposal.warnings || [],
      importer_warnings: proposal.importer_warnings || [],
      imported: false,
    };
    if (args.no_import) return result;
    const importBody = { proposal_fcpxml_path: proposal.proposal_fcpxml_path, project_name: args.project_name };
    if (event) importBody.event = event;
    try {
      const imported = await callJSON(ctx, '/final-cut/xml/import-proposal', importBody);
      return { ...result, imported: true, library_path: imported.library_path, event_name: imported.event_name, output: imported.output };
    } catch (error) {
      if (!(error instanceof ToolError)) throw error;
      throw new ToolError('The proposal is stored but its import failed: ' + error.message, { ...result, ...error.fields, import_error: error.message });
    }
  },

  async render_fcpxml_project(args, ctx) {
    if (args.preview) {
      const body = { fcpxml_path: args.preview };
      if (args.proposal_id) body.proposal_id = args.proposal_id;
      return await callJSON(ctx, '/final-cut/xml/preview', body);
    }
    const project = args.project || text(ctx.env.QUORVEL_FCP_PROJECT_NAME);
    if (!project) throw new UsageError('--project is needed: this turn has no active project.');
    const event = args.event || (args.project ? '' : text(ctx.env.QUORVEL_FCP_EVENT_NAME));
    if ((args.start === undefined) !== (args.end === undefined)) throw new UsageError('--start and --end go together.');
    for (const name of ['start', 'end']) {
      if (args[name] !== undefined && (!Number.isInteger(args[name]) || args[name] < 0)) throw new UsageError('--' + name + ' must be a frame number of 0 or more.');
    }
    if (args.scale !== undefined && !(args.scale > 0 && args.scale <= 1)) throw new UsageError('--scale must be above 0 and at most 1.');
    const stem = project.replace(/[^A-Za-z0-9 _.-]+/g, '_').replace(/^\.+/, '').trim() || 'render';
    const movie = outputTarget(ctx, args.output || 'renders/' + stem + '.mov', { overwrite: args.overwrite });
    fs.mkdirSync(path.dirname(movie), { recursive: true });
    // The render writes beside the movie under a name of its own and the movie is moved in once
    // it is whole: a render cut short (a Stop, a crash, a full disk) never stands under its name.
    const rendering = temporaryPathFor(movie);
    const cliArgs = ['fcp', 'render', '--library', libraryPath(ctx), '--project', project, '--output', rendering];
    if (event) cliArgs.push('--event', event);
    if (args.start !== undefined) cliArgs.push('--start', String(args.start), '--end', String(args.end));
    if (args.scale !== undefined) cliArgs.push('--scale', String(args.scale));
    let size = 0;
    try {
      // What the render printed (probe chatter, temporary paths) is for a failure's reader only:
      // the model gets the movie's facts.
      const output = await runQuorvelCLI(ctx, cliArgs, 3600);
      size = fs.existsSync(rendering) ? fs.statSync(rendering).size : 0;
      if (!size) throw new ToolError('The render finished without a movie at ' + workspaceRelative(ctx, movie) + '.', { output });
      if (!moveIntoPlace(rendering, movie, { replace: args.overwrite })) throw alreadyThere(workspaceRelative(ctx, movie));
    } finally {
      fs.rmSync(rendering, { force: true });
    }
    removeLeftoversOf(movie);
    const probe = await probeMedia(ctx, movie).catch(() => null);
    return {
      success: true,
      movie_path: workspaceRelative(ctx, movie),
      project,
      event: event || null,
      duration_seconds: probe ? probe.duration : null,
      size_bytes: size,
    };
  },

  async fcp_captions(args, ctx) {
    return await fcpxmlModule('fcp_captions_workflow.js').run(workflowCore, args, ctx);
  },

  async captions_to_fcpxml_titles(args, ctx) {
    const titles = fcpxmlModule('fcpxml_caption_titles.js');
    let record;
    try {
      record = JSON.parse(readWorkspaceText(ctx, args.captions_file));
    } catch (error) {
      throw error instanceof ToolError ? error : new ToolError('Captions file is not JSON: ' + args.captions_file);
    }
    const maxChars = args.max_chars === undefined ? undefined : Math.max(1, Math.floor(args.max_chars));
    const groups = titles.groupWords(titles.recordWords(record), maxChars ? { maxChars } : {});
    if (groups.length === 0) throw new ToolError('Captions file has no words: ' + args.captions_file);
    const source = readWorkspaceText(ctx, args.source_fcpxml_path);
    let placed;
    try {
      placed = titles.addTitles(source, groups, { offsetSeconds: args.offset_seconds || 0 });
    } catch (error) {
      throw new ToolError(error.message);
    }
    const written = await normalizeAndWrite(ctx, placed.fcpxml, args.source_fcpxml_path, args.output);
    return { success: true, title_count: placed.count, fcpxml_path: written.fcpxml_path, merge_status: written.merge_status, warnings: written.warnings || [] };
  },

  async add_asset_to_fcp_event(args, ctx) {
    const impl = fcpxmlModule('get_fcpxml_impl.js');
    const file = resolveInWorkspace(ctx, args.source, { mustExist: true });
    if (!fs.statSync(file).isFile()) throw new ToolError('File not found: ' + args.source);
    quorvelCLI(ctx);
    const library = libraryPath(ctx);
    const probe = await probeMedia(ctx, file);
    if (!probe.hasVideo && !probe.hasAudio) throw new ToolError('ffprobe found no video or audio in ' + args.source + '.');
    const version = impl.fcpxmlVersion(await libraryFcpxml(ctx));
    const eventName = args.event || text(ctx.env.QUORVEL_FCP_EVENT_NAME) || DEFAULT_IMPORT_EVENT;
    const base = path.basename(file, path.extname(file));
    const clipName = args.name || base;
    const stem = base.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) || 'asset';
    const documentFile = resolveInWorkspace(ctx, 'fcp/proposals/asset-' + stem + '-' + Math.floor(Date.now() / 1000) + '.fcpxml');
    atomicWrite(documentFile, impl.assetImportDocument({ version, file, eventName, clipName, probe }));
    const common = ['--library', library, '--input', documentFile, '--event', eventName];
    await runQuorvelCLI(ctx, ['fcp', 'import', '--copy', ...common], 600);
    const output = await runQuorvelCLI(ctx, ['fcp', 'import', '--prepared', ...common], 600);
    return { success: true, library_path: library, event_name: eventName, clip_name: clipName, import_fcpxml_path: workspaceRelative(ctx, documentFile), output };
  },

  async elevenlabs(args, ctx) {
    try {
      return await require('./elevenlabs_proxy_core.js').call(workflowCore, args, ctx);
    } catch (error) {
      throw error instanceof ToolError ? error : new ToolError(error.message);
    }
  },

  async multimodal_summarizer(args, ctx) {
    let kind = args.media_kind;
    if (!kind) {
      const extension = path.extname(args.asset_path.replace(/[?#].*$/, '')).slice(1).toLowerCase();
      if (['mp4', 'mov', 'm4v', 'webm', 'mkv', 'avi'].includes(extension)) kind = 'video';
      else if (['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'].includes(extension)) kind = 'audio';
      else throw new UsageError('--media_kind is needed: the kind of ' + args.asset_path + ' cannot be told from its extension.');
    }
    const body = { media_kind: kind, asset_path: args.asset_path };
    if (args.prompt) body.prompt = args.prompt;
    const answer = await callJSON(ctx, '/multimodal_summarizer/describe', body);
    return { success: true, ...answer };
  },

  async search_voice_library(args, ctx) {
    let answer;
    if (args.add_json !== undefined) {
      answer = await request(ctx, 'POST', '/proxy/voice-library/add', Buffer.from(JSON.stringify(args.add_json)));
    } else if (args.mine) {
      answer = await request(ctx, 'GET', '/proxy/voices');
    } else {
      const body = {};
      for (const key of ['search', 'gender', 'age', 'accent', 'language', 'category', 'use_cases', 'page_size']) {
        if (args[key] !== undefined) body[key] = args[key];
      }
      answer = await request(ctx, 'POST', '/proxy/voice-library/search', Buffer.from(JSON.stringify(body)));
    }
    const result = parsedAnswer(answer);
    if (answer.status >= 300) throw routeError(answer, result);
    return { success: true, http_status: answer.status, result };
  },

  async annotate_frames(args, ctx) {
    const numFrames = args.num_frames === undefined ? 4 : args.num_frames;
    const grid = args.grid === undefined ? 10 : args.grid;
    if (!Number.isInteger(grid) || grid < 0 || grid > 100) throw new UsageError('--grid must be a whole number from 0 to 100.');
    const name = path.basename(args.asset_path, path.extname(args.asset_path)).replace(/[^A-Za-z0-9_-]+/g, '_') || 'frames';
    const outputDir = args.output_dir || 'generated/frames/' + name;
    writablePath(ctx, outputDir);
    const body = { asset_path: args.asset_path, output_dir: outputDir, num_frames: numFrames, max_dim: args.max_dim === undefined ? 720 : args.max_dim };
    if (args.start_time !== undefined) body.start_time = args.start_time;
    if (args.end_time !== undefined) body.end_time = args.end_time;
    const extracted = await callJSON(ctx, '/multimodal_summarizer/frames', body);
    const frames = (extracted.frames || []).map((frame) => ({ ...frame, annotated_path: null }));
    if (grid > 0 && frames.length > 0) {
      const command = '-i {input} -vf ' + shellQuote('drawgrid=w=iw/' + grid + ':h=ih/' + grid + ':t=2:c=white@0.6') + ' '
        + shellQuote(outputDir.replace(/\/+$/, '')) + '/{stem}_grid{ext}';
      const drawn = await callJSON(ctx, '/ffmpeg/execute', { command, batch_inputs: frames.map((frame) => frame.path) });
      (drawn.results || []).forEach((result, index) => {
        if (result.success && frames[index]) {
          const framePath = frames[index].path;
          const extension = path.extname(framePath);
          frames[index].annotated_path = path.posix.join(outputDir.replace(/\/+$/, ''), path.basename(framePath, extension) + '_grid' + extension);
        }
      });
      if (!drawn.success) {
        throw new ToolError('The grid could not be drawn on every frame: ' + drawn.summary, { frames, ffmpeg: drawn.results });
      }
    }
    return { success: true, frames, grid: { cells: grid, origin: 'top-left' } };
  },

  async social_video(args, ctx) {
    const answer = await request(ctx, 'POST', '/proxy/social-videos/download', Buffer.from(JSON.stringify({ url: args.url })));
    const result = parsedAnswer(answer);
    if (answer.status >= 300) throw routeError(answer, result);
    return { success: true, http_status: answer.status, result };
  },

  async get_draft(args, ctx) {
    const yaml = await runEditorCommand(ctx, ['draft', 'get'], { raw: true });
    if (!args.output) return yaml;
    const file = outputTarget(ctx, args.output, { overwrite: args.overwrite });
    atomicWrite(file, yaml);
    return { success: true, yaml_file: workspaceRelative(ctx, file), bytes: Buffer.byteLength(yaml) };
  },

  async edit_draft(args, ctx) {
    const command = ['draft', 'edit', '--yaml-file', args.yaml_file];
    if (args.override_warnings) command.push('--override-warnings');
    return await runEditorCommand(ctx, command);
  },

  async validate_draft(args, ctx) {
    return await runEditorCommand(ctx, ['draft', 'validate', '--yaml-file', args.yaml_file]);
  },

  async render_draft(args, ctx) {
    const command = ['draft', 'render'];
    if (args.yaml_file) command.push('--yaml-file', args.yaml_file);
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command);
  },

  async captions(args, ctx) {
    const command = ['captions', '--input-file', args.input_file];
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command);
  },

  async clean_voice(args, ctx) {
    const command = ['clean-voice', '--input-file', args.input_file];
    if (args.output) command.push('--output', args.output);
    return await runEditorCommand(ctx, command);
  },

  async lakefs_control(args, ctx) {
    const words = splitWords(args.command);
    if (words.length === 0) throw new UsageError('--command needs a lakectl command, for example branch list.');
    return await runEditorCommand(ctx, ['cloud', ...words]);
  },

  async generate(args, ctx) {
    const request = generateRequest(args, ctx);
    const command = ['generate', '--task', request.task, '--model', request.model, '--filepath', request.filepath,
      '--inputs', JSON.stringify(request.inputs)];
    return await runEditorCommand(ctx, command);
  },

  async ffmpeg(args, ctx) {
    const body = { command: args.command };
    for (const key of ['batch_inputs', 'timeout', 'use_ffprobe']) {
      if (args[key] !== undefined) body[key] = args[key];
    }
    return await callJSON(ctx, '/ffmpeg/execute', body);
  },
};

// Runs a tool; gives {exitCode, output} where output is the JSON object to print (or the FCPXML
// text of get_fcpxml without --output). Never throws for the tool's own failures.
async function run(tool, given, ctx, { parsed = false } = {}) {
  try {
    const args = parsed ? given : normalizeArgs(tool, given);
    const output = await implementations[tool](args, ctx);
    return { exitCode: 0, output };
  } catch (error) {
    if (error instanceof ToolError) {
      return { exitCode: error.exitCode, output: Object.assign({ success: false, error: error.message }, error.fields, { success: false }) };
    }
    return { exitCode: 1, output: { success: false, error: error && error.message ? error.message : String(error) } };
  }
}

function outputText(output) {
  return typeof output === 'string' ? output : JSON.stringify(output, null, 2);
}

// An OpenCode tool call: the text the command line would print; a failure is thrown with it.
async function runForOpenCode(tool, args, context = {}) {
  const ctx = { env: process.env, sessionID: context.sessionID, signal: context.abort, worktree: context.worktree || context.directory };
  const result = await run(tool, args, ctx);
  const printed = outputText(result.output);
  if (result.exitCode !== 0) throw new Error(printed);
  return printed;
}

module.exports = { run, runForOpenCode, outputText };
