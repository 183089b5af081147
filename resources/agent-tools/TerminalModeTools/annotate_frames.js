#!/usr/bin/env node
'use strict';

const HELP = `annotate_frames.js — Extract evenly spaced video frames with a normalized grid to locate subjects in top-left 0-1 coordinates.

Options:
  --asset_path <path>   Video: workspace path, absolute path or FCP media reference (required).
  --output_dir <path>   Workspace folder for the frames (default generated/frames/NAME).
  --num_frames <count>  Number of frames, 0 to 20 (default 4).
  --start_time <sec>    Window start in seconds.
  --end_time <sec>      Window end in seconds.
  --max_dim <n>         Longest frame side in pixels (default 720).
  --grid <n>            Grid cells per side; 0 keeps the frames plain (default 10).
  --help                Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with every frame, its time, size and annotated copy.
`;

require('./fcpxml_tool_core.js').main('annotate_frames', HELP);
