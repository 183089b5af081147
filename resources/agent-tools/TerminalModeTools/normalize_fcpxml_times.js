#!/usr/bin/env node
'use strict';

const HELP = `normalize_fcpxml_times.js — Rewrite quorvel-offset-seconds, quorvel-duration-seconds and quorvel-centered-cut-seconds as FCPXML rational times.

Options:
  --fcpxml_path <path>  Workspace-relative .fcpxml file to normalise (required).
  --fps <fps>           Whole frame rate to round to (default: the sequence format's frame duration).
  --output <path>       Where to write the result (default: the input file itself).
  --help                Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the conversions and the written path.
`;

require('./fcpxml_tool_core.js').main('normalize_fcpxml_times', HELP);
