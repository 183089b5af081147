#pragma once

#include "platform/foundation/OpenFolder.h"
#include "platform/foundation/ScratchFolder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace quorvel {

// Where one ffmpeg or ffprobe command writes first: a private folder of its own (0700, made
// here), one sub-folder per output, the command's outputs pointed into it (the only place the
// sandbox lets the tool write). A file it may also read back there (a two-pass log, the value
// of an option this reading does not know) is copied in first when the workspace holds it, and
// only when it is the workspace's own: a regular file with a single link. Each destination
// folder is opened before the run, every component below the workspace with O_DIRECTORY |
// O_NOFOLLOW, and known by its identity; once the command has run it is opened so again, and
// only that very folder takes what the command wrote, never replacing a file unless the command
// says "-y". A link planted at an output or on the way to it, before or during the run, is never
// followed, and a folder moved or swapped meanwhile takes nothing. No descriptor is held while
// the command runs: a request of thousands of outputs takes none from the other requests.
// The standard output ("-") and an option this reading does not know stay as they are.
class FFmpegOutputStaging {
public:
    // `arguments` already judged by the route's output check. Throws FileSystemError when the
    // private folder cannot be made.
    FFmpegOutputStaging(const QStringList &arguments, bool ffprobe, const QString &workspace, const QStringList &mediaRoots);

    // The arguments to run, outputs, scripts, presets and the tool's own logs pointed into the
    // private folder (FFmpegPrivateFiles).
    const QStringList &arguments() const { return m_arguments; }
    // Laid over the tool's environment.
    const QMap<QString, QString> &environment() const { return m_environment; }
    // The command's private folder (0700), removed with this object.
    const QString &privateFolder() const { return m_private->path(); }
    // Why the command cannot run (a destination folder missing or reached through a link), or nothing.
    const std::optional<QString> &refusal() const { return m_refusal; }
    // Moves what the run wrote to where the command named it; the first failure's one-line
    // message, or nothing. Everything that could be moved is.
    std::optional<QString> publish() const;
    // The size of the largest file the run wrote for its outputs.
    qint64 largestWritten() const;
    // Removes what the run wrote for its outputs, which are then never published: a run cut
    // short by a full disk gives its room back before its answer is written there.
    void discardOutputs();
    // The tool's own messages with the private paths given back as the command named them.
    QString withNamesAsGiven(QString text) const;
    // The same, as pairs of the private text and the one given, for output streamed from disk.
    QList<std::pair<QByteArray, QByteArray>> nameReplacements() const;

private:
    struct Staged {
        QString argument;
        // The folder part of the argument as written ("renders/", or empty).
        QString folderAsGiven;
        QString stagedFolder;
        QString stagedArgument;
        // The destination folder: where it lies below the workspace, and what it is.
        QString destinationRoot;
        QString destinationPath;
        dev_t destinationDevice = 0;
        ino_t destinationInode = 0;
        // The workspace's files copied in for the tool to read back, with their size and time
        // once copied.
        QMap<QString, std::pair<qint64, qint64>> copiedIn;
    };

    // Copies in what the tool may read back at the staged name; false once refused.
    bool copyIn(Staged &staged, const OpenFolder &destination, const QString &name, bool passLog);
    std::optional<QString> publish(const Staged &output) const;

    std::unique_ptr<ScratchFolder> m_private;
    QStringList m_arguments;
    QMap<QString, QString> m_environment;
    std::vector<Staged> m_outputs;
    bool m_overwrite = false;
    std::optional<QString> m_refusal;
};

} // namespace quorvel
