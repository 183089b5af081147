#!/usr/bin/env node
'use strict';

const HELP = `social_video.js — Download a social video through Quorvel's backend: page URL in, signed video URL out.

Options:
  --url <url>  Page URL of the video, exactly as the user gave it (required).
  --help       Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the backend's answer, which holds the signed video URL.
`;

require('./fcpxml_tool_core.js').main('social_video', HELP);
