#!/usr/bin/env node
'use strict';

const HELP = `validate_draft.js — Check a YAML draft with the exporter's semantic validator before applying or rendering it.

Options:
  --yaml_file <path>  Workspace YAML file to check (required).
  --help              Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the validation report; exit status 1 when the draft fails.
`;

require('./fcpxml_tool_core.js').main('validate_draft', HELP);
