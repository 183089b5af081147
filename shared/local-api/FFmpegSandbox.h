#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

class Sandbox;

// The kernel sandbox of one ffmpeg or ffprobe command of the tool API, and of a preview render:
// reads beneath the workspace, the media folders it may use and the system's read-only folders;
// runs only the system's programs and the tool's own folder; writes only beneath the command's
// private folder (what it made is moved into the workspace afterwards); no TCP, no sockets but
// local ones and none reached by a path; resource limits.
namespace FFmpegSandbox {

// What the workspace keeps for itself: its records, the agent's instructions, the library's
// current export, the chat threads and the tools' folders. `relative` is a workspace-relative
// path; any letter case. The agents' workspace tools keep the same list.
bool isKeptByTheWorkspace(const QString &relative);

struct Run {
    QString workspace;
    QStringList mediaRoots;
    // The command's private folder: its staged outputs, scripts and logs.
    QString privateFolder;
    // The executable run (its folder, or the install folder above a "bin" one, is run from).
    QString executable;
    double timeoutSeconds = 60;
    // The executable is one of this build's own programs (the preview's exporter), not a tool of
    // the system.
    bool ownProgram = false;
};

// Throws SandboxError.
std::shared_ptr<const Sandbox> make(const Run &run);

} // namespace FFmpegSandbox

} // namespace quorvel
