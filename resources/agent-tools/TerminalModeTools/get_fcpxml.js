#!/usr/bin/env node
'use strict';

const HELP = `get_fcpxml.js — Read the workspace's current Final Cut library FCPXML (this turn's fresh export).

Options:
  --project <name>  Keep only this project, with every resource, in the output document.
  --event <name>    Event that holds the project when two events have one of that name.
  --output <path>   Write the document to this .fcpxml under fcp/snapshots/, fcp/proposals/ or fcp/threads/ instead of printing it.
  --help            Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: the FCPXML text; with --output a JSON summary of the written file.
`;

require('./fcpxml_tool_core.js').main('get_fcpxml', HELP);
