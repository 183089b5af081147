#!/usr/bin/env node
'use strict';

const HELP = `propose_fcpxml_project.js — Store an FCPXML candidate as a Final Cut proposal and import it as a new project.

Options:
  --fcpxml_path <path>   Workspace-relative .fcpxml candidate under fcp/proposals/ (required).
  --project_name <name>  Name of the new Final Cut project (required).
  --event <name>         Event to import into (default: the turn's event, else Quorvel Imports).
  --no_import            Store the proposal only; do not import it into the library.
  --help                 Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the proposal and, after the import, the library and event.
`;

require('./fcpxml_tool_core.js').main('propose_fcpxml_project', HELP);
