// OpenCode tool "validate_draft": the same tool as .quorvel/tools/validate_draft.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("validate_draft"),
  args: core.zodArgs("validate_draft", tool.schema),
  execute: (args, context) => core.runForOpenCode("validate_draft", args, context),
});
