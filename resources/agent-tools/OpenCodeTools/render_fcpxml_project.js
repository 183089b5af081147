// OpenCode tool "render_fcpxml_project": the same tool as .quorvel/tools/render_fcpxml_project.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("render_fcpxml_project"),
  args: core.zodArgs("render_fcpxml_project", tool.schema),
  execute: (args, context) => core.runForOpenCode("render_fcpxml_project", args, context),
});
