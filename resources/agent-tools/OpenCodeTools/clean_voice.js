// OpenCode tool "clean_voice": the same tool as .quorvel/tools/clean_voice.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("clean_voice"),
  args: core.zodArgs("clean_voice", tool.schema),
  execute: (args, context) => core.runForOpenCode("clean_voice", args, context),
});
