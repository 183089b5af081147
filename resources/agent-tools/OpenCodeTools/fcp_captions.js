// OpenCode tool "fcp_captions": the same tool as .quorvel/tools/fcp_captions.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("fcp_captions"),
  args: core.zodArgs("fcp_captions", tool.schema),
  execute: (args, context) => core.runForOpenCode("fcp_captions", args, context),
});
