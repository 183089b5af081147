#!/usr/bin/env node
'use strict';

const HELP = `validate_fcpxml.js — Check an FCPXML file against the Final Cut authoring profile and the importer probe.

Options:
  --fcpxml_path <path>  Workspace-relative .fcpxml file to check (required).
  --event <name>        Event that the importer probe imports into (default: the workspace's event).
  --project_name <name> Name the proposal will give the project: the importer probe then judges the candidate as it will be proposed.
  --help                Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON validation report; exit status 1 when the document fails.
`;

require('./fcpxml_tool_core.js').main('validate_fcpxml', HELP);
