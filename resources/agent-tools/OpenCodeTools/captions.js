// OpenCode tool "captions": the same tool as .quorvel/tools/captions.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("captions"),
  args: core.zodArgs("captions", tool.schema),
  execute: (args, context) => core.runForOpenCode("captions", args, context),
});
