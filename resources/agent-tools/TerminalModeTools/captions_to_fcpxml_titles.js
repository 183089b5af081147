#!/usr/bin/env node
'use strict';

const HELP = `captions_to_fcpxml_titles.js — Turn a captions file into Basic Title clips on a project's timeline.

Options:
  --captions_file <path>       Transcription record JSON with word start and end seconds (required).
  --source_fcpxml_path <path>  Workspace-relative project .fcpxml that receives the titles (required).
  --output <path>              Where to write the result (default: the source file itself).
  --offset_seconds <sec>       Timeline time at which the captions start (default 0).
  --max_chars <count>          Longest title line in characters (default 32).
  --help                       Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the title count and the written path.
`;

require('./fcpxml_tool_core.js').main('captions_to_fcpxml_titles', HELP);
