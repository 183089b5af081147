#pragma once

#include <functional>
#include <memory>

namespace quorvel {

class ImageRendererExportService;

// The runner's whole run: the GUI application its drawing needs (offscreen when there is no
// display), the frame-rendered export service `makeFrames` makes once that application exists,
// and the runner's exit status.
int runExportRunnerProgram(int argc, char **argv, const std::function<std::unique_ptr<ImageRendererExportService>()> &makeFrames);

} // namespace quorvel
