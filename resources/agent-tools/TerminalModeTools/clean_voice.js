#!/usr/bin/env node
'use strict';

const HELP = `clean_voice.js — Isolate the voice of a clip from its background noise with the backend's voice cleaner.

Options:
  --input_file <path>  Workspace audio or video file with the voice (required).
  --output <path>      Where to write the cleaned audio (default assets/audio/NAME_cleaned.m4a).
  --help               Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the cleaned audio file and its size.
`;

require('./fcpxml_tool_core.js').main('clean_voice', HELP);
