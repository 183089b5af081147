#!/usr/bin/env node
'use strict';

const HELP = `list_fcpxml_projects.js — List the events and projects of the workspace's current library FCPXML.

Options:
  --event <name>  Only list the projects of this event.
  --help          Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the library location, its events and their projects.
`;

require('./fcpxml_tool_core.js').main('list_fcpxml_projects', HELP);
