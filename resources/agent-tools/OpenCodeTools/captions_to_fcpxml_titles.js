// OpenCode tool "captions_to_fcpxml_titles": the same tool as .quorvel/tools/captions_to_fcpxml_titles.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("captions_to_fcpxml_titles"),
  args: core.zodArgs("captions_to_fcpxml_titles", tool.schema),
  execute: (args, context) => core.runForOpenCode("captions_to_fcpxml_titles", args, context),
});
