// OpenCode tool "list_fcpxml_projects": the same tool as .quorvel/tools/list_fcpxml_projects.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("list_fcpxml_projects"),
  args: core.zodArgs("list_fcpxml_projects", tool.schema),
  execute: (args, context) => core.runForOpenCode("list_fcpxml_projects", args, context),
});
