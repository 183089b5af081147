// OpenCode tool "get_fcpxml": the same tool as .quorvel/tools/get_fcpxml.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("get_fcpxml"),
  args: core.zodArgs("get_fcpxml", tool.schema),
  execute: (args, context) => core.runForOpenCode("get_fcpxml", args, context),
});
