#!/usr/bin/env node
'use strict';

const HELP = `captions.js — Transcribe a clip's speech into a caption segment for the editor's timeline.

Options:
  --input_file <path>  Workspace audio or video file to transcribe (required).
  --output <path>      Where to write the caption segment JSON (default generated/captions/NAME_captions.json).
  --help               Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the captions file, its word count and its text.
`;

require('./fcpxml_tool_core.js').main('captions', HELP);
