// SilentRenderProbe: renders a project of a Final Cut library to a movie without Final Cut's
// user interface, through a transcode project rendered by a child process of this tool, or
// directly; also writes transcode projects alone and lists a library's projects.

#include "SequenceRenderer.h"
#include "TranscodeProject.h"

#include "probes/ProbeCopies.h"
#include "probes/ProbeLookups.h"
#include "platform/foundation/ProcessRole.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

extern char **environ;

namespace {

using Arguments = std::vector<std::string>;

void PrintUsage()
{
    Print("usage:");
    Print("  SilentRenderProbe write-transcode LIBRARY.fcpbundle PROJECT_INDEX TRANSCODE_OUT");
    Print("  SilentRenderProbe write-transcode-project LIBRARY.fcpbundle PROJECT_NAME TRANSCODE_OUT");
    Print("  SilentRenderProbe write-transcode-event-project LIBRARY.fcpbundle EVENT_NAME PROJECT_NAME TRANSCODE_OUT");
    Print("  SilentRenderProbe render-transcode TRANSCODE_PROJECT MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe export-library LIBRARY.fcpbundle PROJECT_INDEX MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe export-library-project LIBRARY.fcpbundle PROJECT_NAME MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe export-library-event-project LIBRARY.fcpbundle EVENT_NAME PROJECT_NAME MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe export-library-project-direct LIBRARY.fcpbundle PROJECT_NAME MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe export-library-event-project-direct LIBRARY.fcpbundle EVENT_NAME PROJECT_NAME MOV_OUT [START_FRAME END_FRAME] [SCALE_FACTOR]");
    Print("  SilentRenderProbe list-projects LIBRARY.fcpbundle");
    Print("env:");
    Print("  FCP_APP_PATH=/Applications/Final Cut Pro.app");
    Print("  FCP_APP_PATH=/Applications/Final Cut Pro Creator Studio.app");
}

[[noreturn]] void UsageAndExit()
{
    PrintUsage();
    ExitAfterValidatedStatus(2);
}

std::string Trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool ParseScaleFactor(const std::string &text, float *scale)
{
    if (text.empty()) {
        Print("empty scale factor");
        return false;
    }
    const std::string trimmed = Trimmed(text);
    // A decimal number (or the words for infinity and not-a-number, which the range check below
    // refuses); the C library's hexadecimal form is no scale.
    const std::size_t digits = trimmed.find_first_not_of("+-");
    const bool hexadecimal = digits != std::string::npos
        && (trimmed.compare(digits, 2, "0x") == 0 || trimmed.compare(digits, 2, "0X") == 0);
    char *end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (trimmed.empty() || hexadecimal || !end || *end != '\0') {
        Print("invalid scale factor: %@", Text(text));
        return false;
    }
    if (!(value > 0.0) || value > 1.0) {
        Print("scale factor must be > 0 and <= 1.0, got %@", Text(text));
        return false;
    }
    *scale = static_cast<float>(value);
    return true;
}

bool ParseFrameNumber(const std::string &text, long long *frame)
{
    if (text.empty()) {
        Print("empty frame number");
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
        Print("invalid frame number: %@", Text(text));
        return false;
    }
    if (value < 0) {
        Print("frame number must be >= 0, got %@", Text(text));
        return false;
    }
    *frame = value;
    return true;
}

bool ParseRenderTimingAndScale(const Arguments &arguments, std::size_t first, RenderRequest *request)
{
    *request = {};
    const std::size_t count = arguments.size() - first;
    if (count == 0)
        return true;
    if (count == 1)
        return ParseScaleFactor(arguments[first], &request->scale);
    if (count == 2 || count == 3) {
        if (!ParseFrameNumber(arguments[first], &request->start) || !ParseFrameNumber(arguments[first + 1], &request->end))
            return false;
        if (request->end < request->start) {
            Print("invalid render range: %lld...%lld", request->start, request->end);
            return false;
        }
        return count == 2 || ParseScaleFactor(arguments[first + 2], &request->scale);
    }
    Print("unexpected render option count: %d", static_cast<int>(count));
    return false;
}

// The same executable as a child in this process group, with this process's streams, so that
// ending the group ends the render too.
int RunRenderChild(const std::string &transcodePath, const std::string &moviePath, const RenderRequest &request)
{
    std::string executable = "/proc/self/exe";
    std::error_code error;
    if (const auto resolved = std::filesystem::read_symlink("/proc/self/exe", error); !error)
        executable = resolved.string();
    std::vector<std::string> arguments{executable, "render-transcode", transcodePath, moviePath};
    if (request.hasRange()) {
        arguments.push_back(std::to_string(request.start));
        arguments.push_back(std::to_string(request.end));
    }
    if (request.scale != 1.0f) {
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.6f", static_cast<double>(request.scale));
        arguments.push_back(scale);
    }
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = -1;
    if (const int failure = ::posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ)) {
        Print("failed to launch render child error=%@", Text(std::strerror(failure)));
        return 30;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child's termination status as the platform reports it: its exit code, or for a child
    // ended by a signal the signal's number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

// The export work folder of this run, made by the transcode writer as the transcode project's
// folder. It stays after the run, with the transcode project and the library clone in it: no run
// removes another's.
std::string ExportWorkFolder()
{
    std::string reason;
    const std::string root = ProbeTemporaryDirectory(&reason);
    if (root.empty()) {
        Print("mkdir failed error=%@", Text("no private temporary folder: " + reason));
        return {};
    }
    return root + "/fcp-headless-export-" + std::to_string(::getpid());
}

int ExportThroughTranscode(const std::string &moviePath, const RenderRequest &request,
                           const std::function<int(const std::string &)> &writeTranscode)
{
    const std::string folder = ExportWorkFolder();
    if (folder.empty())
        return 3;
    const std::string transcode = folder + "/sequence-transcode-project";
    if (const int status = writeTranscode(transcode))
        return status;
    return RunRenderChild(transcode, moviePath, request);
}

int ExportLibraryProjectDirect(const std::string &library, const EventName &eventName, const std::string &projectName,
                               const std::string &moviePath, const RenderRequest &request)
{
    if (const int status = PrepareRender())
        return status;
    FCPProbeSweepStaleCopies("fcp-headless-direct-export");
    // Refused before the root is made, so that a refusal leaves nothing behind.
    const std::string name = FCPProbeLibraryCloneName(library);
    if (name.empty())
        return 4;
    std::string failure;
    const std::string root = FCPProbeMakeRunFolder("fcp-headless-direct-export", &failure);
    if (root.empty()) {
        Print("create direct export root failed error=%@", Text(failure));
        return 3;
    }
    const std::string clone = root + "/" + name;
    if (!FCPProbeCloneLibrary(library, clone))
        return 4;
    gFCPProbeTransientCopyRoot = root;
    Object *document = nullptr, *openedLibrary = nullptr;
    Object *sequence = LoadSequenceFromLibraryProject(clone, eventName, projectName, &document, &openedLibrary);
    if (!sequence)
        return 5;
    return RenderSequenceDirect(sequence, moviePath, request);
}

int ListLibraryProjects(const std::string &library)
{
    Object *opened = nullptr;
    if (!OpenLibraryDocument(library, &opened) || !opened)
        return 3;
    PrintAvailableProjects(opened);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    std::atexit(FCPProbeCleanupTransientCopy);
    // "--help" alone is no command: its usage comes before Final Cut's frameworks are loaded,
    // since the question starts nothing. Any other word, "-h" too, is a command this tool may not
    // know, judged once the frameworks are in.
    if (argc < 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
        PrintUsage();
        ExitAfterValidatedStatus(2);
    }
    LoadFCPFrameworks(false);
    InstallNilSetGuard();
    RegisterValueTransformers();
    InstallEffectRegistryShim();

    const Arguments a(argv + 1, argv + argc);
    const std::string &command = a[0];
    struct Shape {
        std::size_t minimum, maximum, renderOptionsAt;  // argument counts after the command
    };
    static const std::map<std::string, Shape> shapes = {
        {"write-transcode", {3, 3, 0}}, {"write-transcode-project", {3, 3, 0}}, {"write-transcode-event-project", {4, 4, 0}},
        {"render-transcode", {2, 5, 3}}, {"export-library", {3, 6, 4}}, {"export-library-project", {3, 6, 4}},
        {"export-library-event-project", {4, 7, 5}}, {"export-library-project-direct", {3, 6, 4}},
        {"export-library-event-project-direct", {4, 7, 5}}, {"list-projects", {1, 1, 0}}};
    const auto shape = shapes.find(command);
    if (shape == shapes.end() || a.size() - 1 < shape->second.minimum || a.size() - 1 > shape->second.maximum)
        UsageAndExit();
    RenderRequest request;
    if (shape->second.renderOptionsAt && !ParseRenderTimingAndScale(a, shape->second.renderOptionsAt, &request))
        UsageAndExit();
    const unsigned long index = std::strtoul(a.size() > 2 ? a[2].c_str() : "0", nullptr, 10);

    int status = 2;
    if (command == "write-transcode")
        status = WriteTranscodeProject(a[1], index, a[3]);
    else if (command == "write-transcode-project")
        status = WriteTranscodeProjectNamed(a[1], std::nullopt, a[2], a[3]);
    else if (command == "write-transcode-event-project")
        status = WriteTranscodeProjectNamed(a[1], a[2], a[3], a[4]);
    else if (command == "render-transcode")
        status = RenderTranscodeProject(a[1], a[2], request);
    else if (command == "export-library")
        status = ExportThroughTranscode(a[3], request, [&](const std::string &t) { return WriteTranscodeProject(a[1], index, t); });
    else if (command == "export-library-project")
        status = ExportThroughTranscode(a[3], request,
                                        [&](const std::string &t) { return WriteTranscodeProjectNamed(a[1], std::nullopt, a[2], t); });
    else if (command == "export-library-event-project")
        status = ExportThroughTranscode(a[4], request, [&](const std::string &t) { return WriteTranscodeProjectNamed(a[1], a[2], a[3], t); });
    else if (command == "export-library-project-direct")
        status = ExportLibraryProjectDirect(a[1], std::nullopt, a[2], a[3], request);
    else if (command == "export-library-event-project-direct")
        status = ExportLibraryProjectDirect(a[1], a[2], a[3], a[4], request);
    else if (command == "list-projects")
        status = ListLibraryProjects(a[1]);
    ExitAfterValidatedStatus(status);
}
