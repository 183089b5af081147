// OpenCode tool "search_voice_library": the same tool as .quorvel/tools/search_voice_library.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("search_voice_library"),
  args: core.zodArgs("search_voice_library", tool.schema),
  execute: (args, context) => core.runForOpenCode("search_voice_library", args, context),
});
