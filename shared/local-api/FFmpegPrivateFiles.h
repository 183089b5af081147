#pragma once

#include "shared/local-api/FFmpegCommandParts.h"
#include "platform/foundation/OpenFolder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quorvel {

// What one command reads by name or writes under a name of its own, moved into its private
// folder before it runs, so that what runs is what was judged:
// - filter scripts ("-filter_script", "-filter_complex_script", "-graph_file") and presets
//   ("-fpre" files; "-vpre", "-apre", "-spre" names, looked up where ffmpeg looks) are read once,
//   bounded, judged and passed as the private copy (a preset by name becomes "-fpre <copy>");
// - attachments ("-attach") are copied once, through their folder's descriptor, and only when a
//   file of the workspace has a single name, and passed as the copy (under the same file name,
//   which the output records);
// - the logs named by the tool itself ("-report", "-vstats", a "-pass" without "-passlogfile")
//   go to the private folder, never to the working folder.
namespace FFmpegPrivateFiles {

struct Staged {
    QStringList arguments;
    // Laid over the tool's environment (FFREPORT for "-report").
    QMap<QString, QString> environment;
};

// The staged arguments, or the one-line refusal. A script refused outside the workspace and the
// library's media files is never read, and no script's text is ever quoted.
std::variant<Staged, QString> stage(const QStringList &arguments, const FFmpegCommandParts &parts, const QString &privateFolder,
                                    const QString &workspace, const QStringList &mediaRoots);

// The refusal of the command's presets: a name with a path in it, a file outside the workspace,
// the library's media files and ffmpeg's own, or one setting an option that writes a file.
std::optional<QString> presetsRefusal(const FFmpegCommandParts &parts, const QString &workspace, const QStringList &mediaRoots);

// The refusal of a filter script's text, which names the script and quotes none of it.
std::optional<QString> scriptRefusal(const QString &argument, const QByteArray &text);

// Copies the file `name` of the open folder to `target` (new, 0600), opened without following a
// link: a regular file of at most 1 GiB and, with `singleLink`, one name only (a second could be
// a file outside, which a child would read or write through). The refusal, naming `shown`, or
// nothing. Throws FileSystemError when the copy cannot be written.
std::optional<QString> copyOwnFile(const OpenFolder &folder, const QString &name, const QString &target, const QString &shown,
                                   bool singleLink = true);

// Whether the path (relative to the workspace, links resolved) lies in the workspace or is a
// media file.
bool liesInWorkspaceOrMedia(const QString &path, const QString &workspace, const QStringList &mediaRoots);

} // namespace FFmpegPrivateFiles

} // namespace quorvel
