// export_to_video_impl: turns a draft into a video, or inspects it. A run through FFmpeg's filter
// graph (and the modes that only read the draft) is made by export_to_video_ffmpeg, which never
// maps FFmpeg's own libraries; every other by export_to_video_frames, which draws frames. Both lie
// beside this program, which replaces itself with the one the arguments ask for before it maps
// anything but the C library.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// Read as the runner reads its arguments (the output path first, then options, some followed by a
// value), so that a value that looks like an option ("--working-dir --print-yaml") picks no route: a
// run sent to the wrong runner would read the draft, and run its pipeline, twice.
bool asksForFFmpegRoute(int argc, char **argv)
{
    bool readsOnly = false;
    bool ffmpegExport = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--parallel" || argument == "--merge")
            return false;
        if (argument == "--print-yaml" || argument == "--validate-semantic") {
            readsOnly = true;
        } else if (argument == "--save-ffmpeg-cmd") {
            readsOnly = true;
            ++i;
        } else if (argument == "--use-ffmpeg") {
            ffmpegExport = true;
        } else if (argument == "--use-image-renderer") {
            ffmpegExport = false;
        } else if (argument == "--yaml-config" || argument == "--codec" || argument == "--bitrate" || argument == "--time-slice"
                   || argument == "--working-dir") {
            ++i;
        }
    }
    return readsOnly || ffmpegExport;
}

// The runner's file beside this program's, from the link the kernel keeps to this one; false when
// the name does not fit.
bool siblingPath(const char *name, char (&path)[PATH_MAX])
{
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash)
        return false;
    const std::size_t folder = std::size_t(slash - path) + 1;
    const std::size_t size = std::strlen(name);
    if (folder + size >= PATH_MAX)
        return false;
    std::memcpy(path + folder, name, size + 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Either runner takes the same arguments and goes on in the other where its work needs it.
    const char *name = asksForFFmpegRoute(argc, argv) ? "export_to_video_ffmpeg" : "export_to_video_frames";
    static char runner[PATH_MAX];
    if (!siblingPath(name, runner)) {
        std::fprintf(stderr, "export_to_video_impl: cannot find %s beside this program\n", name);
        return 7;
    }
    // The command line stays the one the caller gave, with this program's name first: callers
    // find their runs by it, and the workers of a parallel run are started through it.
    ::execv(runner, argv);
    std::fprintf(stderr, "export_to_video_impl: cannot start %s: %s\n", runner, std::strerror(errno));
    return 7;
}
