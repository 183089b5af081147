'use strict';
// Generation: the checked request of a generative task, the words of a command line, and what
// ffprobe says about a media file.

const fs = require('node:fs');
const path = require('node:path');
const { ToolError, UsageError, text } = require('./utils_errors.js');
const { readJSONFile } = require('./utils_files.js');
const { outputTarget, resolveInWorkspace, workspaceRelative, writablePath } = require('./utils_paths.js');
const { callJSON } = require('./utils_tool_api.js');

const GENERATE_CATALOGUE = 'GenerateToolsAgent.json';
const OUTPUT_EXTENSIONS = { image: ['png', 'jpg', 'jpeg', 'webp'], video: ['mp4', 'mov', 'm4v', 'webm'],
  audio: ['mp3', 'm4a', 'wav', 'aac'], sticker: ['mov', 'webm', 'gif', 'png'] };

// The task list deployed beside the tools.
function generateCatalogue(ctx) {
  const catalogue = readJSONFile(ctx.generateCatalogue || path.join(__dirname, GENERATE_CATALOGUE));
  if (!catalogue || !Array.isArray(catalogue.tasks)) throw new ToolError(GENERATE_CATALOGUE + ' is missing or unreadable beside generate.js.');
  return catalogue.tasks;
}

function generateTask(tasks, given) {
  const names = tasks.map((task) => task.task).join(', ');
  if (!given) throw new UsageError('--task is required: one of ' + names + '.');
  const task = tasks.find((entry) => entry.task === given)
    || tasks.find((entry) => entry.family === given && entry.default_for_family)
    || tasks.find((entry) => entry.family === given);
  if (!task) throw new UsageError('Unknown task ' + JSON.stringify(given) + '; tasks are ' + names + '.');
  return task;
}

function generateModel(task, given) {
  const models = task.models.map((model) => model.model);
  if (given) {
    if (!models.includes(given)) throw new UsageError('Task ' + task.task + ' has no model ' + JSON.stringify(given) + '; models are ' + models.join(', ') + '.');
    return given;
  }
  if (models.length === 1) return models[0];
  throw new UsageError('Task ' + task.task + ' offers more than one model: pass --model (' + models.join(', ') + ').');
}

function generateDestination(ctx, task, given) {
  const { relative } = writablePath(ctx, given);
  const extension = path.extname(relative).slice(1).toLowerCase();
  const allowed = OUTPUT_EXTENSIONS[task.output_type] || [task.file_extension];
  if (extension && !allowed.includes(extension)) {
    throw new UsageError('--filepath ' + relative + ' does not fit the ' + task.output_type + ' output of ' + task.task + ' (use .' + allowed.join(', .') + ').');
  }
  outputTarget(ctx, relative);
  return relative + (extension ? '' : '.' + task.file_extension);
}

// An asset input: an existing regular file under assets/, given workspace-relative.
function generateAssetInput(ctx, id, value, { allowURL = false } = {}) {
  const given = text(value);
  if (allowURL && /^https?:\/\//i.test(given)) return given;
  const file = resolveInWorkspace(ctx, given, { mustExist: true });
  const relative = workspaceRelative(ctx, file);
  if (!relative.startsWith('assets/')) throw new UsageError('Input ' + id + ' must be a file under assets/: ' + given);
  if (!fs.statSync(file).isFile()) throw new UsageError('Input ' + id + ' is not a regular file: ' + given);
  return relative;
}

// The checked request of a generate call: task, model, destination and inputs by id.
function generateRequest(args, ctx) {
  const task = generateTask(generateCatalogue(ctx), text(args.task));
  const model = generateModel(task, text(args.model));
  const given = args.inputs === undefined ? {} : args.inputs;
  if (!given || typeof given !== 'object' || Array.isArray(given)) throw new UsageError('--inputs must be a JSON object of input ids and values.');
  const inputs = {};
  for (const [id, value] of Object.entries(given)) {
    const spec = task.inputs.find((input) => input.id === id);
    if (!spec) throw new UsageError('Task ' + task.task + ' has no input ' + JSON.stringify(id) + '; inputs are ' + task.inputs.map((i) => i.id).join(', ') + '.');
    inputs[id] = spec.type === 'asset' ? generateAssetInput(ctx, id, value) : value;
  }
  if (args.input_path_or_url !== undefined) {
    if (task.family !== 'remove_background') throw new UsageError('--input_path_or_url belongs to remove_background only.');
    inputs[task.inputs[0].id] = generateAssetInput(ctx, task.inputs[0].id, args.input_path_or_url, { allowURL: true });
  }
  const missing = task.inputs.filter((input) => input.required && (inputs[input.id] === undefined || inputs[input.id] === ''));
  if (missing.length) throw new UsageError('Task ' + task.task + ' needs ' + missing.map((input) => input.id).join(', ') + '.');
  return { task: task.task, model, filepath: generateDestination(ctx, task, args.filepath), inputs };
}

// The words of a command line as a shell splits them: blanks separate, single and double quotes
// group, a backslash outside single quotes takes the next character as it is. Nothing is run
// through a shell.
function splitWords(line) {
  const words = [];
  let word = null;
  let quote = null;
  const value = String(line);
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (quote === "'") {
      if (c === "'") quote = null;
      else word += c;
    } else if (c === '\\' && i + 1 < value.length) {
      word = (word || '') + value[++i];
    } else if (quote === '"') {
      if (c === '"') quote = null;
      else word += c;
    } else if (c === "'" || c === '"') {
      quote = c;
      word = word || '';
    } else if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else {
      word = (word || '') + c;
    }
  }
  if (quote) throw new UsageError('--command has an unclosed ' + quote + ' quote.');
  if (word !== null) words.push(word);
  return words;
}

// Quoted for the command text of the ffmpeg route, which splits it as a shell would.
function shellQuote(value) {
  return "'" + String(value).replace(/'/g, "'\\''") + "'";
}

// What ffprobe says about a media file: {duration, hasVideo, hasAudio, width, height, rate, formatName}.
async function probeMedia(ctx, file) {
  const answer = await callJSON(ctx, '/ffmpeg/execute', {
    use_ffprobe: true,
    command: '-v error -show_entries format=duration,format_name:stream=codec_type,codec_name,width,height,r_frame_rate -of json ' + shellQuote(file),
  });
  const result = (answer.results || [])[0] || {};
  if (!result.success) throw new ToolError('ffprobe could not read ' + file + ': ' + (result.error || result.stderr || 'no answer'));
  let probe;
  try {
    probe = JSON.parse(result.stdout);
  } catch (_) {
    throw new ToolError('ffprobe gave no readable answer for ' + file + '.');
  }
  const streams = Array.isArray(probe.streams) ? probe.streams : [];
  const video = streams.find((s) => s.codec_type === 'video');
  const audio = streams.find((s) => s.codec_type === 'audio');
  const format = probe.format || {};
  const still = Boolean(video) && !audio && /(^|,)(image2|png_pipe|jpeg_pipe|webp_pipe|gif|tiff_pipe|bmp_pipe)(,|$)|_pipe$/.test(format.format_name || '');
  return {
    duration: Number(format.duration) || 0,
    hasVideo: Boolean(video),
    hasAudio: Boolean(audio),
    width: video ? video.width : undefined,
    height: video ? video.height : undefined,
    rate: video && !still && /^\d+\/\d+$/.test(video.r_frame_rate || '') && !/^0\//.test(video.r_frame_rate) ? video.r_frame_rate : undefined,
    formatName: format.format_name,
  };
}

module.exports = { generateRequest, splitWords, shellQuote, probeMedia };
