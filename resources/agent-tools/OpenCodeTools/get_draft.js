// OpenCode tool "get_draft": the same tool as .quorvel/tools/get_draft.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("get_draft"),
  args: core.zodArgs("get_draft", tool.schema),
  execute: (args, context) => core.runForOpenCode("get_draft", args, context),
});
