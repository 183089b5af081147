#!/usr/bin/env node
'use strict';

const HELP = `elevenlabs.js — Call the ElevenLabs API through Quorvel's signed-in proxy: speech, transcription, music, sound effects, voice changing.

Options:
  --path <api_path>    API path after /v1/, for example text-to-speech/VOICE_ID (required).
  --method <GET|POST>  HTTP method (default: POST when a body or file is given, else GET).
  --body_json <json>   JSON request body.
  --file <path>        Workspace file sent as multipart form data.
  --field <name>       Form field of the file (default file).
  --form_json <json>   Further multipart text fields as a JSON object.
  --output <path>      Where to save an audio answer (default assets/audio/elevenlabs_TIME.EXT).
  --overwrite          Replace the file at --output when one is there.
  --help               Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the status and the JSON answer, or the saved audio file.
`;

require('./fcpxml_tool_core.js').main('elevenlabs', HELP);
