#!/usr/bin/env node
'use strict';

const HELP = `multimodal_summarizer.js — Describe a video or audio file of at most 20 MiB with the backend's multimodal model.

Options:
  --asset_path <path>         Workspace path, absolute path, file URL or FCP media reference (required).
  --media_kind <video|audio>  Kind of media (default: from the file extension).
  --prompt <text>             What to look or listen for.
  --help                      Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the description. Larger files are refused: trim or downscale them with ffmpeg first.
`;

require('./fcpxml_tool_core.js').main('multimodal_summarizer', HELP);
