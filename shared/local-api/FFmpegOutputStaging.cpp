#include "shared/local-api/FFmpegOutputStaging.h"

#include "shared/local-api/FFmpegCommandParts.h"
#include "shared/local-api/FFmpegPrivateFiles.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace quorvel {

namespace {

// The root an output lies below, as written (no link on the way to it resolved): the workspace
// or one of the media roots, in that order.
std::optional<QString> rootOf(const QString &path, const QString &workspace, const QStringList &mediaRoots)
{
    for (const QString &root : QStringList{workspace} + mediaRoots)
        for (const QString &spelling : {Paths::standardized(root), Paths::resolved(root)})
            if (spelling != u"/" && path.startsWith(spelling + u'/'))
                return spelling;
    return std::nullopt;
}

QString linkRefusal(const QString &argument)
{
    return QStringLiteral("Output path goes through a link, which this route never follows: ") + argument;
}

QString takenMessage(const QString &shown)
{
    return shown + QStringLiteral(" already exists; add -y to the command to replace it, or choose another output.");
}

bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

FFmpegOutputStaging::FFmpegOutputStaging(const QStringList &arguments, bool ffprobe, const QString &workspace,
                                         const QStringList &mediaRoots)
    : m_private(std::make_unique<ScratchFolder>(QStringLiteral("ffmpeg"))), m_arguments(arguments)
{
    const FFmpegCommandParts parts = FFmpegCommandParts::of(arguments, ffprobe);
    m_overwrite = parts.overwrite;
    const QString root = Paths::standardized(workspace);
    for (const FFmpegCommandParts::Output &output : parts.outputs) {
        if (!output.writesOnly || (output.argument == u"-" && !ffprobe))
            continue;
        const std::optional<QString> file = FFmpegCommandParts::plainOutputFile(output.argument);
        if (!file) {
            m_refusal = QStringLiteral("Output must be a plain file path: ") + output.argument;
            return;
        }
        const QString path = Paths::standardized(file->startsWith(u'/') ? *file : Paths::joined(root, *file));
        const std::optional<QString> below = rootOf(path, root, mediaRoots);
        if (!below) {
            m_refusal = QStringLiteral("Output path is outside the Final Cut workspace and its media folders: ") + output.argument;
            return;
        }
        const QFileInfo info(path);
        Staged staged;
        staged.argument = output.argument;
        staged.folderAsGiven = file->left(file->lastIndexOf(u'/') + 1);
        staged.stagedFolder = m_private->path() + u'/' + QString::number(m_outputs.size());
        if (!QDir().mkdir(staged.stagedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw FileSystemError(FileSystemError::Kind::ioFailed, staged.stagedFolder, errno, QStringLiteral("Creating the folder"));
        staged.stagedArgument = staged.stagedFolder + u'/' + info.fileName();
        const QString parent = info.path();
        try {
            staged.destination = std::make_shared<OpenFolder>(
                OpenFolder::below(*below, parent == *below ? QString() : parent.mid(below->size() + 1), false));
        } catch (const FileSystemError &error) {
            m_refusal = error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR
                            ? linkRefusal(output.argument)
                            : QStringLiteral("Output folder cannot be opened: ") + output.argument + QStringLiteral(" (")
                                  + error.description() + u')';
            return;
        }
        m_arguments[output.index] = staged.stagedArgument;
        m_outputs.push_back(std::move(staged));
    }
    auto files = FFmpegPrivateFiles::stage(m_arguments, parts, m_private->path(), root, mediaRoots);
    if (const QString *refusal = std::get_if<QString>(&files)) {
        m_refusal = *refusal;
        return;
    }
    m_arguments = std::get<FFmpegPrivateFiles::Staged>(files).arguments;
    m_environment = std::get<FFmpegPrivateFiles::Staged>(files).environment;
}

std::optional<QString> FFmpegOutputStaging::publish() const
{
    std::optional<QString> first;
    for (const Staged &output : m_outputs)
        if (std::optional<QString> failure = publish(output); failure && !first)
            first = std::move(failure);
    return first;
}

std::optional<QString> FFmpegOutputStaging::publish(const Staged &output) const
{
    std::optional<QString> first;
    // One output may be several files (an image sequence's numbered frames).
    const QStringList written = QDir(output.stagedFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : written) {
        const QString source = output.stagedFolder + u'/' + name;
        if (!isRegularFile(source))
            continue;
        try {
            output.destination->moveIn(source, name, m_overwrite ? OpenFolder::Existing::replace : OpenFolder::Existing::keep);
        } catch (const FileSystemError &error) {
            if (first)
                continue;
            first = error.kind() == FileSystemError::Kind::itemExists
                        ? takenMessage(output.folderAsGiven + name)
                        : QStringLiteral("Could not move ") + output.folderAsGiven + name + QStringLiteral(" into place: ")
                              + error.description();
        }
    }
    return first;
}

QString FFmpegOutputStaging::withNamesAsGiven(QString text) const
{
    for (const Staged &output : m_outputs) {
        text.replace(output.stagedArgument, output.argument);
        text.replace(output.stagedFolder + u'/', output.folderAsGiven);
    }
    return text;
}

QList<std::pair<QByteArray, QByteArray>> FFmpegOutputStaging::nameReplacements() const
{
    QList<std::pair<QByteArray, QByteArray>> names;
    for (const Staged &output : m_outputs) {
        names.push_back({output.stagedArgument.toUtf8(), output.argument.toUtf8()});
        names.push_back({(output.stagedFolder + u'/').toUtf8(), output.folderAsGiven.toUtf8()});
    }
    return names;
}

} // namespace quorvel
