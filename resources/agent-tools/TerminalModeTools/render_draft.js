#!/usr/bin/env node
'use strict';

const HELP = `render_draft.js — Render a YAML draft to a preview movie in the workspace.

Options:
  --yaml_file <path>  Workspace YAML file to render (default: the project's current draft).
  --output <path>     Workspace path of the new movie (default renders/draft_TIME.mp4).
  --help              Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the movie path and size.
`;

require('./fcpxml_tool_core.js').main('render_draft', HELP);
