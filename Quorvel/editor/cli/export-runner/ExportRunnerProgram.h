#pragma once

namespace quorvel {

// export_to_video_impl's whole run: the GUI application its drawing needs (offscreen when there
// is no display), the frame-rendered export service, and the runner's exit status.
int runExportRunnerProgram(int argc, char **argv);

} // namespace quorvel
