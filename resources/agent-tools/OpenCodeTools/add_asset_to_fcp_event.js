// OpenCode tool "add_asset_to_fcp_event": the same tool as .quorvel/tools/add_asset_to_fcp_event.js, through the shared core.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export default tool({
  description: core.describe("add_asset_to_fcp_event"),
  args: core.zodArgs("add_asset_to_fcp_event", tool.schema),
  execute: (args, context) => core.runForOpenCode("add_asset_to_fcp_event", args, context),
});
