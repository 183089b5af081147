#!/usr/bin/env node
'use strict';

const HELP = `fcp_captions.js — Transcribe a clip's speech and add it to a project as Final Cut captions.

Options:
  --input_file <path>     Media to transcribe: workspace path, absolute path or FCP media reference (required).
  --fcpxml_path <path>    Workspace-relative project .fcpxml under fcp/proposals/ or fcp/snapshots/ that receives the captions (required).
  --offset_seconds <sec>  Timeline time at which the media starts (default 0).
  --language <code>       Caption language code (default: the transcript's language).
  --help                  Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the captions file, the caption count and the written path.
`;

require('./fcpxml_tool_core.js').main('fcp_captions', HELP);
