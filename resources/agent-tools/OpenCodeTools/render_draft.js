// OpenCode tool "render_draft": the same tool as .quorvel/tools/render_draft.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("render_draft"),
  args: core.zodArgs("render_draft", tool.schema),
  execute: (args, context) => core.runForOpenCode("render_draft", args, context),
});
