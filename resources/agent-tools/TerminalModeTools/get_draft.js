#!/usr/bin/env node
'use strict';

const HELP = `get_draft.js — Read the open project's timeline as its YAML draft; the editor keeps it as the base of this session's edits.

Options:
  --output <path>  Also write the YAML to this new workspace file, for example drafts/edit.yaml.
  --overwrite      Replace the file at --output when one is there.
  --help           Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: the YAML text; with --output a JSON summary of the written file.
`;

require('./fcpxml_tool_core.js').main('get_draft', HELP);
