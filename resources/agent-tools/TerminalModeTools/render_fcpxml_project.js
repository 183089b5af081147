#!/usr/bin/env node
'use strict';

const HELP = `render_fcpxml_project.js — Render a project of the Final Cut library to a movie, or an FCPXML file to a readable YAML preview of its segments.

Options:
  --project <name>    Library project to render (default: the turn's project).
  --event <name>      Event that holds the project (default: the turn's event when the project is the turn's).
  --start <n>         First frame of the range to render, given with --end.
  --end <n>           Last frame of the range to render, given with --start.
  --scale <n>         Size factor above 0 and at most 1 (default 1).
  --output <path>     Workspace path of the movie (default renders/PROJECT.mov).
  --overwrite         Replace the movie at --output when one is there.
  --preview <path>    Instead of a movie, write the YAML preview of this workspace-relative .fcpxml file.
  --proposal_id <id>  Folder under fcp/proposals/ that receives preview.yaml (default: a new id).
  --help              Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the movie's path, duration and size, or with the preview text and its path.
`;

require('./fcpxml_tool_core.js').main('render_fcpxml_project', HELP);
