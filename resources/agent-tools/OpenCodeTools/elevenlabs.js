// OpenCode tool "elevenlabs": the same tool as .quorvel/tools/elevenlabs.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("elevenlabs"),
  args: core.zodArgs("elevenlabs", tool.schema),
  execute: (args, context) => core.runForOpenCode("elevenlabs", args, context),
});
