#!/usr/bin/env node
'use strict';

const HELP = `add_asset_to_fcp_event.js — Add a workspace media file to a Final Cut event as a browser clip.

Options:
  --source <path>  Workspace media file to add, for example assets/video/clip.mp4 (required).
  --event <name>   Event to add it to (default: the turn's event, else Quorvel Imports).
  --name <name>    Clip name in Final Cut (default: the file name without its extension).
  --help           Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the event, the clip name and the import document.
`;

require('./fcpxml_tool_core.js').main('add_asset_to_fcp_event', HELP);
