// export_to_video_frames: export_to_video_impl with every mode, the frame-rendered ones among
// them. Its report goes to the application log; a failed export's FFmpeg output goes to standard
// error.
#include "Quorvel/editor/cli/export-runner/ExportRunnerProgram.h"
#include "Quorvel/editor/rendering/frame-export/FrameRenderedExportService.h"

int main(int argc, char **argv)
{
    return quorvel::runExportRunnerProgram(argc, argv, [] { return std::make_unique<quorvel::FrameRenderedExportService>(); });
}
