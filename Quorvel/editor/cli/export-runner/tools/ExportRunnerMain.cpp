// export_to_video_impl: turns a draft into a video, or inspects it. Its report goes to the
// application log; a failed export's FFmpeg output goes to standard error.
#include "Quorvel/editor/cli/export-runner/ExportRunnerProgram.h"

int main(int argc, char **argv)
{
    return quorvel::runExportRunnerProgram(argc, argv);
}
