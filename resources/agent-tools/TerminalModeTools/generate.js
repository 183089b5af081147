#!/usr/bin/env node
'use strict';

const HELP = `generate.js — Run one of Quorvel's generative tasks (listed in GenerateToolsAgent.json and the generate-tools-guide skill) and save the result in the workspace.

Options:
  --task <id>                  Task id from GenerateToolsAgent.json, for example text_to_image; a family id picks its default task.
  --model <id>                 Model id of the task; required when the task offers more than one.
  --filepath <path>            Workspace-relative destination such as assets/image/out.png; an extension must match the task's output type (required).
  --input_path_or_url <value>  remove_background only: the source clip, a file under assets/ or an http(s) URL.
  --inputs <json>              The other inputs by id, for example {"prompt": "a red fox", "aspect_ratio": "16:9"}; asset inputs are files under assets/.
  --help                       Show this help.

There is no --mode: the model is --model.
Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the saved file, its task and model.
`;

require('./fcpxml_tool_core.js').main('generate', HELP);
