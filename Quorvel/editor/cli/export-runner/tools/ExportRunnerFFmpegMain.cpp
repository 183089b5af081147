// export_to_video_ffmpeg: export_to_video_impl's runs through FFmpeg's filter graph. It reads the
// media of a draft itself where it can and draws the titles, but links neither FFmpeg's libraries
// nor the frame drawing: a run that needs frames continues in export_to_video_frames.
#include "Quorvel/editor/cli/export-runner/ExportRunnerProgram.h"
#include "Quorvel/editor/cli/export-runner/FrameExportInFullRunner.h"

int main(int argc, char **argv)
{
    return quorvel::runExportRunnerProgram(argc, argv, [argc, argv] {
        return std::make_unique<quorvel::FrameExportInFullRunner>(argc, argv);
    });
}
