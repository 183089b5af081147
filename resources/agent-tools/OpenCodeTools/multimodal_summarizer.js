// OpenCode tool "multimodal_summarizer": the same tool as .quorvel/tools/multimodal_summarizer.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("multimodal_summarizer"),
  args: core.zodArgs("multimodal_summarizer", tool.schema),
  execute: (args, context) => core.runForOpenCode("multimodal_summarizer", args, context),
});
