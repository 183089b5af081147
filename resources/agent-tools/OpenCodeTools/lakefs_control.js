// OpenCode tool "lakefs_control": the cloud copy of the project through the shared core and "quorvel cloud".
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("lakefs_control"),
  args: core.zodArgs("lakefs_control", tool.schema),
  execute: (args, context) => core.runForOpenCode("lakefs_control", args, context),
});
