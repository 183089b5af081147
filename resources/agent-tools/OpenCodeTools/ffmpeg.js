// OpenCode tool "ffmpeg_edit" (registered as ffmpeg_ffmpeg_edit): ffmpeg and ffprobe in the
// workspace through Quorvel's media route.
import { tool } from "@opencode-ai/plugin";
import { createRequire } from "node:module";

const core = createRequire(import.meta.url)("../tool-support/utils.js");

export const ffmpeg_edit = tool({
  description: core.describe("ffmpeg"),
  args: core.zodArgs("ffmpeg", tool.schema),
  execute: (args, context) => core.runForOpenCode("ffmpeg", args, context),
});
