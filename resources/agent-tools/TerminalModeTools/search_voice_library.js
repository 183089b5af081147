#!/usr/bin/env node
'use strict';

const HELP = `search_voice_library.js — Search the shared voice library, list the user's voices, or add a library voice.

Options:
  --search <query>     Words to search for.
  --gender <value>     Filter, for example female.
  --age <value>        Filter, for example young.
  --accent <value>     Filter, for example british.
  --language <value>   Filter, for example en.
  --category <value>   Filter, for example professional.
  --use_cases <value>  Filter, for example narration.
  --page_size <count>  Results per page, 1 to 100 (default 10).
  --mine               List the voices available to the user instead of searching.
  --add_json <json>    Add a library voice to the user's voices; the JSON goes to the backend as is.
  --help               Show this help.

Exit status: 0 success, 1 failure (JSON with "success": false), 2 usage error.
Output: JSON with the backend's answer.
`;

require('./fcpxml_tool_core.js').main('search_voice_library', HELP);
