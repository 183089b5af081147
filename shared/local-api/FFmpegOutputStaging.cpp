/*
 * Points the outputs of an ffmpeg or ffprobe command into private sub-folders and moves the files
 * to the workspace once the command has run. The constructor does the first half: it checks every
 * output, notes the identity of its destination folder, copies in what may be read back and hands
 * the rewritten arguments to FFmpegPrivateFiles::stage. The arguments are ready to run only while
 * refusal() is empty. publish() does the second half from the entries kept in m_outputs: it opens
 * each destination anew, compares the identity and moves the files. After discardOutputs() it
 * finds nothing to move.
 */
#include "shared/local-api/FFmpegOutputStaging.h"

#include "shared/local-api/FFmpegCommandParts.h"
#include "shared/local-api/FFmpegPrivateFiles.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The spelling of the workspace an output lies below, as written (no link on the way to it
// resolved). Outputs go nowhere else: the library's media are files of the user's to read, and
// the folders they lie in hold other files of the user's.
std::optional<QString> rootOf(const QString &path, const QString &workspace)
{
    // The workspace may be written in two ways when a link leads to it, so both spellings are
    // tried. The added slash keeps neighbours out: with the workspace /w/proj, /w/proj/a.mov
    // matches and /w/project/a.mov does not. A workspace of "/" is passed over, since everything
    // would lie below it.
    for (const QString &spelling : {Paths::standardized(workspace), Paths::resolved(workspace)})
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

// Uses lstat, so a link the tool left in its staged folder counts as a link and not as the file it
// points to.
bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// What a copied-in file looked like once copied: changed later only when the tool wrote it.
std::pair<qint64, qint64> sizeAndTime(const struct stat &info)
{
    // The time is kept in whole nanoseconds, so a rewrite to the same size within the same second
    // can still show: 5 s and 20 ns become 5000000020.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<std::pair<qint64, qint64>> sizeAndTimeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return sizeAndTime(info);
}

// The names in an open folder that begin with the prefix, read through its descriptor.
QStringList namesStartingWith(const OpenFolder &folder, const QString &prefix)
{
    QStringList names;
    // closedir() also closes the descriptor the listing was made from, so the listing gets a
    // duplicate and the OpenFolder keeps its own.
    const int copy = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    DIR *listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!listing) {
        // A failed fdopendir() does not take over the descriptor, which would leak without this
        // close.
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(prefix) && name != u"." && name != u"..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

} // namespace

FFmpegOutputStaging::FFmpegOutputStaging(const QStringList &arguments, bool ffprobe, const QString &workspace,
                                         const QStringList &mediaRoots)
    : m_private(std::make_unique<ScratchFolder>(QStringLiteral("ffmpeg"))), m_arguments(arguments)
{
    // The indices in these parts refer to the arguments as passed in. The loop below only replaces
    // entries of m_arguments in place, so they stay valid until stage() is called.
    const FFmpegCommandParts parts = FFmpegCommandParts::of(arguments, ffprobe);
    m_overwrite = parts.overwrite;
    const QString root = Paths::standardized(workspace);
    for (const FFmpegCommandParts::Output &output : parts.outputs) {
        // For ffmpeg "-" is the standard output and is left alone; for ffprobe it goes through the
        // same checks as any other output value.
        if (output.argument == u"-" && !ffprobe)
            continue;
        const std::optional<QString> file = FFmpegCommandParts::plainOutputFile(output.argument);
        if (!file) {
            m_refusal = QStringLiteral("Output must be a plain file path: ") + output.argument;
            return;
        }
        const QString path = Paths::standardized(file->startsWith(u'/') ? *file : Paths::joined(root, *file));
        const std::optional<QString> below = rootOf(path, root);
        if (!below) {
            m_refusal = QStringLiteral("Output path is outside the Final Cut workspace: ") + output.argument;
            return;
        }
        const QFileInfo info(path);
        Staged staged;
        staged.argument = output.argument;
        // "renders/a.mov" has its last slash at 7, so the first 8 characters, "renders/", are
        // kept. Without a slash lastIndexOf gives -1 and the folder is empty.
        staged.folderAsGiven = file->left(file->lastIndexOf(u'/') + 1);
        // The entry's position in m_outputs names the sub-folder, so a/x.mov and b/x.mov are
        // staged as 0/x.mov and 1/x.mov and cannot overwrite each other.
        staged.stagedFolder = m_private->path() + u'/' + QString::number(m_outputs.size());
        if (!QDir().mkdir(staged.stagedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw FileSystemError(FileSystemError::Kind::ioFailed, staged.stagedFolder, errno, QStringLiteral("Creating the folder"));
        // The file name is kept because ffmpeg picks the format from its extension and publish()
        // moves files under the names it finds here.
        staged.stagedArgument = staged.stagedFolder + u'/' + info.fileName();
        const QString parent = info.path();
        staged.destinationRoot = *below;
        // With the root /w and the output /w/renders/a.mov the parent is /w/renders, and the text
        // from position 3 is "renders". An output directly in the workspace gives an empty path.
        staged.destinationPath = parent == *below ? QString() : parent.mid(below->size() + 1);
        try {
            const OpenFolder destination = OpenFolder::below(staged.destinationRoot, staged.destinationPath, false);
            struct stat folder {};
            if (::fstat(destination.fd(), &folder) != 0)
                throw FileSystemError::fromErrno(parent, QStringLiteral("fstat"));
            // Device and inode together identify the folder itself, whatever its path leads to
            // later; publish() compares both.
            staged.destinationDevice = folder.st_dev;
            staged.destinationInode = folder.st_ino;
            // A file the tool may read back (a two-pass log, an option this reading does not know)
            // is handed to it as a private copy.
            if (!output.writesOnly) {
                // The option stands just before its value, and the index test keeps an output in
                // first place from reading before the list.
                const bool passLog = output.index > 0 && FFmpegCommandParts::optionName(arguments[output.index - 1]) == u"passlogfile";
                if (!copyIn(staged, destination, info.fileName(), passLog))
                    return;
            }
        } catch (const FileSystemError &error) {
            // Opening a link with O_NOFOLLOW fails with ELOOP, or with ENOTDIR when O_DIRECTORY is
            // asked for as well, so both errors lead to the message about links.
            m_refusal = error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR
                            ? linkRefusal(output.argument)
                            : QStringLiteral("Output folder cannot be opened: ") + output.argument + QStringLiteral(" (")
                                  + error.description() + u')';
            return;
        }
        m_arguments[output.index] = staged.stagedArgument;
        // Added only once every check has passed, so publish() never meets an entry without a
        // folder identity.
        m_outputs.push_back(std::move(staged));
    }
    // Has to follow the loop: it takes the arguments with the outputs already replaced, and the
    // arguments it inserts shift the indices in parts.
    auto files = FFmpegPrivateFiles::stage(m_arguments, parts, m_private->path(), root, mediaRoots);
    if (const QString *refusal = std::get_if<QString>(&files)) {
        m_refusal = *refusal;
        return;
    }
    m_arguments = std::get<FFmpegPrivateFiles::Staged>(files).arguments;
    m_environment = std::get<FFmpegPrivateFiles::Staged>(files).environment;
}

bool FFmpegOutputStaging::copyIn(Staged &staged, const OpenFolder &destination, const QString &name, bool passLog)
{
    // A two-pass log is a prefix: ffmpeg reads "<prefix>-<stream>.log" and the encoder's own
    // files beside it.
    const QStringList names = passLog ? namesStartingWith(destination, name + u'-')
                                      : (destination.contains(name) ? QStringList{name} : QStringList{});
    for (const QString &existing : names) {
        const QString target = staged.stagedFolder + u'/' + existing;
        if (std::optional<QString> refusal = FFmpegPrivateFiles::copyOwnFile(destination, existing, target, staged.folderAsGiven + existing)) {
            m_refusal = std::move(refusal);
            return false;
        }
        // Measured on the copy and not on the original, because the copy has a modification time
        // of its own and publish() compares against the copy.
        if (const auto copied = sizeAndTimeOf(target))
            staged.copiedIn.insert(existing, *copied);
    }
    return true;
}

std::optional<QString> FFmpegOutputStaging::publish() const
{
    std::optional<QString> first;
    // A failure does not stop the loop: the remaining outputs are still published, and only the
    // first message is kept.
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
    if (written.isEmpty())
        return first;
    // The very folder judged before the run, reached again through no link.
    std::optional<OpenFolder> destination;
    try {
        destination.emplace(OpenFolder::below(output.destinationRoot, output.destinationPath, false));
    } catch (const FileSystemError &error) {
        return error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR
                   ? linkRefusal(output.argument)
                   : QStringLiteral("Output folder cannot be opened: ") + output.argument + QStringLiteral(" (") + error.description() + u')';
    }
    struct stat folder {};
    // The path may lead to another folder by now, even one reached without a link. A different
    // device or inode means nothing is moved.
    if (::fstat(destination->fd(), &folder) != 0 || folder.st_dev != output.destinationDevice || folder.st_ino != output.destinationInode)
        return QStringLiteral("Output folder was moved or replaced while the command ran, so nothing was moved into it: ") + output.argument;
    for (const QString &name : written) {
        const QString source = output.stagedFolder + u'/' + name;
        // The listing above also includes special files and broken links, which must not reach the
        // workspace.
        if (!isRegularFile(source))
            continue;
        // A copy handed in and left as it was goes nowhere: the workspace still holds the original.
        if (const auto copied = output.copiedIn.constFind(name); copied != output.copiedIn.constEnd() && sizeAndTimeOf(source) == *copied)
            continue;
        try {
            // Without "-y" an existing file is kept and the move fails with itemExists, which
            // becomes the message that suggests "-y".
            destination->moveIn(source, name, m_overwrite ? OpenFolder::Existing::replace : OpenFolder::Existing::keep);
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

qint64 FFmpegOutputStaging::largestWritten() const
{
    qint64 largest = 0;
    for (const Staged &output : m_outputs)
        for (const QFileInfo &file : QDir(output.stagedFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            largest = std::max(largest, file.size());
    return largest;
}

void FFmpegOutputStaging::discardOutputs()
{
    // Only the files go; the sub-folders stay, so publish() lists them as empty and reports no
    // failure.
    for (const Staged &output : m_outputs)
        for (const QString &name : QDir(output.stagedFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(output.stagedFolder + u'/' + name);
}

QString FFmpegOutputStaging::withNamesAsGiven(QString text) const
{
    for (const Staged &output : m_outputs) {
        // The full path is replaced first, since replacing the folder would break it up. The
        // folder pass then catches names the tool made itself, such as 0/f001.png for the output
        // f%03d.png. The closing slash keeps folder 1 from matching inside folder 10.
        text.replace(output.stagedArgument, output.argument);
        text.replace(output.stagedFolder + u'/', output.folderAsGiven);
    }
    return text;
}

QList<std::pair<QByteArray, QByteArray>> FFmpegOutputStaging::nameReplacements() const
{
    QList<std::pair<QByteArray, QByteArray>> names;
    // The pairs follow the order used in withNamesAsGiven(), full path before folder, and need to
    // be applied in that order.
    for (const Staged &output : m_outputs) {
        names.push_back({output.stagedArgument.toUtf8(), output.argument.toUtf8()});
        names.push_back({(output.stagedFolder + u'/').toUtf8(), output.folderAsGiven.toUtf8()});
    }
    return names;
}

} // namespace quorvel
