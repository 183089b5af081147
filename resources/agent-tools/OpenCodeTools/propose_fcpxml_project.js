// OpenCode tool "propose_fcpxml_project": the same tool as .quorvel/tools/propose_fcpxml_project.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("propose_fcpxml_project"),
  args: core.zodArgs("propose_fcpxml_project", tool.schema),
  execute: (args, context) => core.runForOpenCode("propose_fcpxml_project", args, context),
});
