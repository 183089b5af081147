'use strict';
// The generative entry's checks against the deployed task list, before anything is run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const core = require('../OpenCodeTools/utils.js');

const CATALOGUE = path.join(__dirname, '..', 'TerminalModeTools', 'GenerateToolsAgent.json');

function workspace() {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-generate-')));
  fs.mkdirSync(path.join(root, 'assets', 'video'), { recursive: true });
  fs.writeFileSync(path.join(root, 'assets', 'video', 'clip.mp4'), 'clip');
  fs.writeFileSync(path.join(root, 'notes.txt'), 'notes');
  fs.mkdirSync(path.join(root, 'assets', 'image'), { recursive: true });
  fs.writeFileSync(path.join(root, 'assets', 'image', 'taken.png'), 'png');
  return root;
}

function requestFor(root, argv) {
  const ctx = { env: {}, workspace: root, generateCatalogue: CATALOGUE };
  return core.generateRequest(core.parseArgv('generate', argv), ctx);
}

test('a generate call resolves its task, model, destination and inputs', () => {
  const root = workspace();
  assert.deepEqual(requestFor(root, ['--task', 'text_to_image', '--model', 'image_detail', '--filepath', 'assets/image/fox.png',
    '--inputs', '{"prompt": "a red fox", "aspect_ratio": "16:9"}']),
  { task: 'text_to_image', model: 'image_detail', filepath: 'assets/image/fox.png', inputs: { prompt: 'a red fox', aspect_ratio: '16:9' } });
  // A family id picks its default task; a task with one model needs no --model; no extension gets the family's.
  assert.deepEqual(requestFor(root, ['--task', 'remove_background', '--filepath', 'AgentDownloads/cut', '--input_path_or_url', 'assets/video/clip.mp4']),
    { task: 'remove_background', model: 'matting', filepath: 'AgentDownloads/cut.mov', inputs: { source: 'assets/video/clip.mp4' } });
  assert.equal(requestFor(root, ['--task', 'remove_background', '--filepath', 'a.mov', '--input_path_or_url', 'https://example.com/v.mp4']).inputs.source,
    'https://example.com/v.mp4');
});

test('generate refuses what it cannot run, with the reason', () => {
  const root = workspace();
  const rows = [
    ['no task', ['--filepath', 'a.png'], /^--task is required: one of avatar_from_script, /],
    ['unknown task', ['--task', 'paint', '--filepath', 'a.png'], /^Unknown task "paint"/],
    ['two models and none chosen', ['--task', 'text_to_video', '--filepath', 'a.mp4', '--inputs', '{"prompt": "x", "aspect_ratio": "16:9"}'],
      /offers more than one model: pass --model \(video_fast, video_quality\)/],
    ['unknown model', ['--task', 'text_to_image', '--model', 'fast', '--filepath', 'a.png'], /has no model "fast"/],
    ['no filepath', ['--task', 'text_to_image'], /^--filepath is required\.$/],
    ['a mode', ['--task', 'text_to_image', '--mode', 'x', '--filepath', 'a.png'], /^Unknown option --mode\.$/],
    ['wrong extension', ['--task', 'text_to_image', '--model', 'image_standard', '--filepath', 'a.mp4', '--inputs', '{"prompt": "x", "aspect_ratio": "1:1"}'],
      /does not fit the image output/],
    ['missing input', ['--task', 'text_to_image', '--model', 'image_standard', '--filepath', 'a.png', '--inputs', '{"prompt": "x"}'], /needs aspect_ratio/],
    ['unknown input', ['--task', 'compose_music', '--filepath', 'a.mp3', '--inputs', '{"prompt": "x", "tempo": 3}'], /has no input "tempo"/],
    ['asset outside assets/', ['--task', 'upscale_video', '--filepath', 'a.mp4', '--inputs', '{"source_video": "notes.txt", "scale": "2x"}'],
      /must be a file under assets\//],
    ['asset outside the workspace', ['--task', 'upscale_video', '--filepath', 'a.mp4', '--inputs', '{"source_video": "../x.mp4", "scale": "2x"}'],
      /outside the workspace/],
    ['url for another task', ['--task', 'upscale_video', '--filepath', 'a.mp4', '--input_path_or_url', 'https://example.com/a.mp4'],
      /belongs to remove_background only/],
    ['an existing file', ['--task', 'compose_music', '--filepath', 'assets/image/taken.png', '--inputs', '{"prompt": "x"}'], /does not fit the audio output/],
    ['an existing file of the right type', ['--task', 'text_to_image', '--model', 'image_standard', '--filepath', 'assets/image/taken.png',
      '--inputs', '{"prompt": "x", "aspect_ratio": "1:1"}'], /already exists/],
    ['the project record', ['--task', 'compose_music', '--filepath', '.current_spec.yaml', '--inputs', '{"prompt": "x"}'], /the workspace keeps it/],
  ];
  for (const [name, argv, message] of rows) {
    assert.throws(() => requestFor(root, argv), (error) => error instanceof core.ToolError && message.test(error.message), name);
  }
});

test('the task list says what the generate catalogue ships', () => {
  const catalogue = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'editor', 'GenerateTools.json'), 'utf8'));
  const tasks = JSON.parse(fs.readFileSync(CATALOGUE, 'utf8')).tasks;
  const expected = [];
  for (const family of catalogue.tool_families.filter((f) => f.is_visible !== false)) {
    const modes = family.modes.filter((m) => m.is_visible !== false && (!family.locked_mode_id || m.id === family.locked_mode_id));
    for (const tool of family.tools) {
      const supports = (mode) => (tool.supported_mode_ids ? tool.supported_mode_ids.includes(mode.id)
        : !mode.supported_tool_ids || mode.supported_tool_ids.includes(tool.id));
      expected.push({ task: tool.id, family: family.id, output_type: family.output_asset_type, file_extension: family.fallback_file_extension,
        default_for_family: Boolean(tool.is_default), models: modes.filter(supports).map((m) => m.id),
        inputs: tool.canonical_inputs.map((i) => [i.id, i.type, Boolean(i.is_required)]) });
    }
  }
  assert.deepEqual(tasks.map((t) => ({ task: t.task, family: t.family, output_type: t.output_type, file_extension: t.file_extension,
    default_for_family: t.default_for_family, models: t.models.map((m) => m.model), inputs: t.inputs.map((i) => [i.id, i.type, i.required]) })), expected);
});
