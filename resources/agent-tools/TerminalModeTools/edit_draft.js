#!/usr/bin/env node
'use strict';

const HELP = `edit_draft.js — Apply a rewritten YAML draft to the project open in Quorvel, merged with the user's edits as one undoable Agent Edit step.

Options:
  --yaml_file <path>   Workspace YAML file with the whole rewritten draft (required).
  --override_warnings  Apply the draft although the validator only warns about it.
  --help               Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON; on a conflict with the user's edits or a validation failure, the reason and exit status 1.
`;

require('./fcpxml_tool_core.js').main('edit_draft', HELP);
