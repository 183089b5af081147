#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorvel {

class Sandbox;
struct OpenRules;

// The kernel sandbox of one ffmpeg or ffprobe command of the tool API, and of a preview render:
// reads beneath the workspace, the media files it may use and the system's read-only folders;
// runs only the system's programs and the tool's own folder; writes only beneath the command's
// private folder (what it made is moved into the workspace afterwards); no TCP, no sockets but
// local ones and none reached by a path; resource limits.
namespace FFmpegSandbox {

// What the workspace keeps for itself: its records, the agent's instructions, the library's
// current export, the chat threads and the tools' folders. `relative` is a workspace-relative
// path; any letter case. The agents' workspace tools keep the same list.
bool isKeptByTheWorkspace(const QString &relative);
// The refusal of a write onto such a path, named as the request gave it.
QString keptByTheWorkspaceRefusal(const QString &named);

struct Run {
    QString workspace;
    // The library's media files, read as the files they are (by identity), whatever their links.
    QStringList mediaRoots;
    // The command's private folder: its staged outputs, scripts and logs.
    QString privateFolder;
    // The executable run (its folder, or the install folder above a "bin" one, is run from).
    QString executable;
    // The run's time-out, from which its CPU time is bounded; 0: a run without one (the preview's
    // render, which takes as long as its frames), whose CPU time is not bounded either.
    double timeoutSeconds = 60;
    // The executable is one of this build's own programs (the preview's exporter), not a tool of
    // the system.
    bool ownProgram = false;
    // The most one file it writes may hold, when less than the tools' own cap of 64 GiB: the
    // space its disk has for it. 0 keeps the cap.
    std::uint64_t fileSizeBytes = 0;
};

// Throws SandboxError.
std::shared_ptr<const Sandbox> make(const Run &run);

// The rules the sandbox of such a run judges its child's opens by: what a route reading a file
// for an agent opens it by, so that it reads what the tool would, and nothing the tool could not.
std::shared_ptr<const OpenRules> readRules(const QString &workspace, const QStringList &mediaRoots);

// The ffmpeg or ffprobe that runs, for its sandbox to let it run; empty when there is none (the
// run then says so).
QString toolExecutable(bool ffprobe);

// The agents' media tools that run at once (the tool API's lane for them), which share the
// machine's memory.
constexpr int childrenAtOnce = 4;
// The memory each of them may hold resident: the machine's, divided among them, so that together
// they fit in it whatever filters and media they are given.
std::uint64_t memoryBudgetBytes();
// Tests stand in for a machine of this much memory; nullopt restores the machine's own.
void setMachineMemoryForTesting(std::optional<std::uint64_t> bytes);
// The line that says a command ran out of its memory budget, for the message of a command whose
// output says it could not allocate.
QString memoryBudgetNote();

} // namespace FFmpegSandbox

} // namespace quorvel
