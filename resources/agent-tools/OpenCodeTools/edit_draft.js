// OpenCode tool "edit_draft": the same tool as .quorvel/tools/edit_draft.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("edit_draft"),
  args: core.zodArgs("edit_draft", tool.schema),
  execute: (args, context) => core.runForOpenCode("edit_draft", args, context),
});
