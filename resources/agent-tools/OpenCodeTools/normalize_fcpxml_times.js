// OpenCode tool "normalize_fcpxml_times": the same tool as .quorvel/tools/normalize_fcpxml_times.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("normalize_fcpxml_times"),
  args: core.zodArgs("normalize_fcpxml_times", tool.schema),
  execute: (args, context) => core.runForOpenCode("normalize_fcpxml_times", args, context),
});
