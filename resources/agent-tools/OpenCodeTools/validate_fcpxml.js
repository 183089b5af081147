// OpenCode tool "validate_fcpxml": the same tool as .quorvel/tools/validate_fcpxml.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("validate_fcpxml"),
  args: core.zodArgs("validate_fcpxml", tool.schema),
  execute: (args, context) => core.runForOpenCode("validate_fcpxml", args, context),
});
