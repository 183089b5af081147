/*
 * Replaces the files a command reads by name with private copies of the bytes that were judged,
 * and sends the tool's own logs to the private folder. stage() runs one step after another for
 * scripts, presets, attachments and logs. The steps don't touch the argument list but note their
 * changes in a shared Edits, whose indices refer to the list as passed in, and applied() carries
 * them out at the end. The first refusal ends the work. presetsRefusal() and scriptRefusal() give
 * the same judgements without staging anything.
 */
#include "shared/local-api/FFmpegPrivateFiles.h"

#include "shared/local-api/FFmpegFilterGraph.h"
#include "shared/local-api/LocalAPIFFmpegService.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::FFmpegPrivateFiles {

namespace {

// The limit is inclusive: a file of exactly 1073741824 bytes is copied, one byte more is refused.
constexpr qint64 maxCopiedInBytes = qint64(1) << 30;

QString absolute(const QString &path, const QString &workspace)
{
    return Paths::standardized(path.startsWith(u'/') ? path : Paths::joined(workspace, path));
}

// Where ffmpeg looks for a preset named without a path: FFMPEG_DATADIR, ~/.ffmpeg, its data folder.
std::optional<QString> presetByName(const QString &name)
{
    // The first folder holding the preset wins, so the order of this list matters. Unset and empty
    // variables are both skipped, as an empty one would turn into a search from the root folder.
    // The name is joined on unchecked, which relies on readPresets() having refused names with a
    // slash.
    QStringList folders;
    if (const QString data = qEnvironmentVariable("FFMPEG_DATADIR"); !data.isEmpty())
        folders << data;
    if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        folders << home + QStringLiteral("/.ffmpeg");
    folders << QStringLiteral("/usr/share/ffmpeg");
    for (const QString &folder : folders)
        if (const QString file = folder + u'/' + name + QStringLiteral(".ffpreset"); QFileInfo(file).isFile())
            return file;
    return std::nullopt;
}

// A preset's lines are "key=value" codec options: none may name a file the encoder writes.
std::optional<QString> presetRefusal(const QString &argument, const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (entry.isEmpty() || entry.startsWith(u'#'))
            continue;
        // The line is split at its first "=" only. "x264-params=pass=1:stats=a.log" gives the key
        // "x264-params" and the value "pass=1:stats=a.log". A line without "=" is all key and has
        // an empty value.
        const QString key = entry.section(u'=', 0, 0).trimmed();
        const QString value = entry.section(u'=', 1);
        // Options of this kind carry a whole list of encoder parameters in their value, so the
        // value has to be judged as well as the key.
        const bool listsParameters = key.endsWith(QStringLiteral("-params")) || key.endsWith(QStringLiteral("opts"));
        if (FFmpegCommandParts::encoderParameterRefusal(key) || (listsParameters && FFmpegCommandParts::encoderParameterRefusal(value)))
            return QStringLiteral("Preset sets an option that writes a file, which this route does not allow: ") + argument
                + QStringLiteral(" (") + key.left(64) + u')';
    }
    return std::nullopt;
}

// Changes to an argument list, noted by index before any is made. The maps keep the indices
// sorted, which applied() relies on.
struct Edits {
    std::map<qsizetype, QString> replaced;
    // Arguments put before the one at the index.
    std::map<qsizetype, QStringList> inserted;
};

QStringList applied(QStringList arguments, const Edits &edits)
{
    // Replacing moves nothing, so it comes first, while every index still fits.
    for (const auto &[index, value] : edits.replaced)
        arguments[index] = value;
    // Insertions run from the highest index down, so that none shifts a place still to be used.
    // With insertions at 2 and 5, doing 2 first would push the argument at 5 further along.
    for (auto it = edits.inserted.rbegin(); it != edits.inserted.rend(); ++it)
        for (qsizetype i = it->second.size() - 1; i >= 0; --i)
            arguments.insert(it->first, it->second[i]);
    return arguments;
}

// Writes the judged bytes privately (0600) and gives the copy's path.
QString privateCopy(const QString &privateFolder, const QString &name, const QByteArray &bytes)
{
    const QString path = privateFolder + u'/' + name;
    AtomicFile::write(path, bytes, AtomicFile::secretMode);
    return path;
}

std::optional<QString> stageScripts(const FFmpegCommandParts &parts, const QString &privateFolder, const QString &workspace,
                                    const QStringList &mediaRoots, Edits &edits)
{
    int count = 0;
    for (const FFmpegCommandParts::Value &script : parts.scripts) {
        const QString path = absolute(script.value, workspace);
        // The place is judged before the file is opened, so a path elsewhere is refused without
        // its contents being read.
        if (!liesInWorkspaceOrMedia(path, workspace, mediaRoots))
            return QStringLiteral("Filter script must be a file in the workspace or the library's media files: ") + script.value;
        const std::optional<QByteArray> text = BoundedFile::readIfReadable(path, LocalAPIFFmpegService::maxFilterScriptBytes);
        if (!text)
            return QStringLiteral("Filter script could not be read (a regular file of at most 1 MiB): ") + script.value;
        if (auto refusal = scriptRefusal(script.value, *text))
            return refusal;
        // The bytes just judged are what gets written, so a change to the original after the read
        // does not reach the tool. The counter keeps the copies' names apart.
        edits.replaced[script.index] = privateCopy(privateFolder, QStringLiteral("script-%1.txt").arg(count++), *text);
    }
    return std::nullopt;
}

// The presets' files, read once and judged: where each stands and its bytes.
struct ReadPreset {
    // Index of the preset's value; the option itself stands one place before it.
    qsizetype index;
    QByteArray text;
};

// Used by both presetsRefusal() and stagePresets(), so the early check and the staging apply the
// same rules. Gives either all the presets read or the first refusal.
std::variant<QList<ReadPreset>, QString> readPresets(const FFmpegCommandParts &parts, const QString &workspace,
                                                     const QStringList &mediaRoots)
{
    QList<ReadPreset> read;
    for (const FFmpegCommandParts::Value &preset : parts.presets) {
        const bool byPath = preset.option == u"fpre";
        // A name is joined to the search folders, and a slash in it, as in "../x", could lead out
        // of them.
        if (!byPath && preset.value.contains(u'/'))
            return QStringLiteral("A preset is named, not given by a path: -") + preset.option + u' ' + preset.value;
        if (preset.option == u"pre")
            continue; // looked up by codec in ffmpeg's own folders, which the sandbox lets it read only
        const std::optional<QString> file = byPath ? std::optional(absolute(preset.value, workspace)) : presetByName(preset.value);
        if (!file)
            continue; // ffmpeg finds none either and says so
        // Only "-fpre" lets the command choose the place, so only its path is tested here. A
        // preset found by name comes from the search folders, but its text is judged all the same.
        if (byPath && !liesInWorkspaceOrMedia(*file, workspace, mediaRoots) && !Paths::isInside(*file, QStringLiteral("/usr/share/ffmpeg")))
            return QStringLiteral("Preset file must be in the workspace, the library's media files or ffmpeg's own: ") + preset.value;
        const std::optional<QByteArray> text = BoundedFile::readIfReadable(*file, LocalAPIFFmpegService::maxFilterScriptBytes);
        if (!text)
            return QStringLiteral("Preset could not be read (a regular file of at most 1 MiB): ") + preset.value;
        if (auto refusal = presetRefusal(preset.value, *text))
            return *refusal;
        read.push_back({preset.index, *text});
    }
    return read;
}

std::optional<QString> stagePresets(const FFmpegCommandParts &parts, const QString &privateFolder, const QString &workspace,
                                    const QStringList &mediaRoots, Edits &edits)
{
    auto read = readPresets(parts, workspace, mediaRoots);
    if (const QString *refusal = std::get_if<QString>(&read))
        return *refusal;
    int count = 0;
    for (const ReadPreset &preset : std::get<QList<ReadPreset>>(read)) {
        // The option changes along with its value, since "-vpre" would take the copy's path for a
        // name to look up: "-vpre fast" becomes "-fpre <private folder>/preset-0.ffpreset".
        edits.replaced[preset.index - 1] = QStringLiteral("-fpre");
        edits.replaced[preset.index] = privateCopy(privateFolder, QStringLiteral("preset-%1.ffpreset").arg(count++), preset.text);
    }
    return std::nullopt;
}

// Each attachment, copied privately from the folder it lies in: below the workspace, opened
// component by component without following a link, or the library's media file itself.
std::optional<QString> stageAttachments(const FFmpegCommandParts &parts, const QString &privateFolder, const QString &workspace,
                                        const QStringList &mediaRoots, Edits &edits)
{
    int count = 0;
    for (const FFmpegCommandParts::Value &read : parts.reads) {
        // The other files the command reads are left as they are; only attachments are copied.
        if (read.option != u"attach")
            continue;
        const QString path = absolute(read.value, workspace);
        const bool inWorkspace = Paths::isInside(path, workspace);
        // A media root of "/" is ignored, because every path lies inside it.
        const auto media = std::find_if(mediaRoots.begin(), mediaRoots.end(), [&](const QString &r) { return r != u"/" && Paths::isInside(path, r); });
        if (!inWorkspace && media == mediaRoots.end())
            return QStringLiteral("Input path is outside the Final Cut workspace and the library's media files: ") + read.value;
        const QFileInfo info(path);
        // Below the workspace by the path as given; a media file as itself, in its own folder.
        const QFileInfo source = inWorkspace ? info : QFileInfo(Paths::resolved(*media));
        const QString below = inWorkspace ? workspace : source.path();
        // For /w/fonts/a.ttf in the workspace /w the folder is "fonts". A media file is opened
        // from its own folder, so its folder part is empty.
        const QString folder = source.path() == below ? QString() : source.path().mid(below.size() + 1);
        // A folder for each attachment lets two files of the same name from different places keep
        // that name.
        const QString copyFolder = privateFolder + QStringLiteral("/attach-%1").arg(count++);
        if (!QDir().mkdir(copyFolder))
            throw FileSystemError(FileSystemError::Kind::ioFailed, copyFolder, errno, QStringLiteral("Creating the folder"));
        const QString copy = copyFolder + u'/' + info.fileName();
        try {
            // The single-link rule holds for workspace files only; a media file of the library may
            // have further names.
            if (auto refusal = copyOwnFile(OpenFolder::below(below, folder, false), source.fileName(), copy, read.value, inWorkspace))
                return refusal;
        } catch (const FileSystemError &) {
            return QStringLiteral("Attachment could not be read through plain folders of the workspace or as the library's media file: ") + read.value;
        }
        edits.replaced[read.index] = copy;
    }
    return std::nullopt;
}

// The logs the tool would name itself in its working folder go to the private folder.
void redirectLogs(const QStringList &arguments, const FFmpegCommandParts &parts, const QString &privateFolder, Staged &staged,
                  Edits &edits)
{
    // ffmpeg reads the report's place from FFREPORT and puts a timestamp in for %t.
    if (parts.report)
        staged.environment.insert(QStringLiteral("FFREPORT"), QStringLiteral("file=") + privateFolder + QStringLiteral("/report-%t.log"));
    if (parts.vstats)
        for (qsizetype i = 0; i < arguments.size(); ++i)
            if (arguments[i] == u"-vstats") {
                // "-vstats" takes no value but "-vstats_file" does, so the path goes in right
                // after it: with the option at 3, the path is inserted at 4.
                edits.replaced[i] = QStringLiteral("-vstats_file");
                edits.inserted[i + 1] = {privateFolder + QStringLiteral("/vstats.log")};
            }
    // A log prefix given in the command is left alone here; FFmpegOutputStaging handles it as an
    // output.
    if (parts.pass && !parts.passLogFile)
        for (const FFmpegCommandParts::Output &output : parts.outputs)
            if (output.isFile)
                edits.inserted[output.index] = {QStringLiteral("-passlogfile"), privateFolder + QStringLiteral("/ffmpeg2pass")};
}

} // namespace

std::optional<QString> copyOwnFile(const OpenFolder &folder, const QString &name, const QString &target, const QString &shown,
                                   bool singleLink)
{
    // O_NONBLOCK keeps the open from waiting forever on a named pipe, which the type test below
    // then refuses. The checks use fstat on this descriptor, so they concern the very file that is
    // read, even if its name is given to another file meanwhile.
    const UniqueFd source(::openat(folder.fd(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!source.isValid() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("The tool would open a file that is not a plain file of the workspace: ") + shown;
    if (singleLink && info.st_nlink != 1)
        return QStringLiteral("The tool would open a file with more than one link, which may be a file outside the workspace: ")
            + shown;
    if (info.st_size > maxCopiedInBytes)
        return QStringLiteral("The tool would open a file over 1 GiB, which this route does not stage: ") + shown;
    // O_EXCL makes an existing target, even a link, an error, so the copy is always a new file.
    const UniqueFd copy(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copy.isValid())
        throw FileSystemError::fromErrno(target, QStringLiteral("Creating the staged copy"));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // Copies at most the size measured above, so a file that keeps growing cannot push the copy
    // past the limit. With full reads 2.5 MiB takes three rounds, of 1, 1 and 0.5 MiB. An empty
    // file skips the loop and leaves an empty copy.
    for (qint64 left = info.st_size; left > 0;) {
        const ssize_t got = ::read(source.get(), buffer.data(), size_t(std::min<qint64>(left, buffer.size())));
        if (got <= 0)
            break;
        // A short write counts as a failure too, so a copy cut off by a full disk is not passed
        // on.
        if (::write(copy.get(), buffer.constData(), size_t(got)) != got)
            throw FileSystemError::fromErrno(target, QStringLiteral("Writing the staged copy"));
        left -= got;
    }
    return std::nullopt;
}

bool liesInWorkspaceOrMedia(const QString &path, const QString &workspace, const QStringList &mediaRoots)
{
    // A root of "/" never counts, or every path would be let through.
    const auto inside = [&](const QString &root) { return root != u"/" && Paths::isInside(path, root); };
    return inside(workspace) || std::any_of(mediaRoots.begin(), mediaRoots.end(), inside);
}

std::optional<QString> presetsRefusal(const FFmpegCommandParts &parts, const QString &workspace, const QStringList &mediaRoots)
{
    // The bytes read are dropped and nothing is written, so no private folder is needed. stage()
    // reads and judges the presets again and uses its own reading.
    auto read = readPresets(parts, workspace, mediaRoots);
    if (const QString *refusal = std::get_if<QString>(&read))
        return *refusal;
    return std::nullopt;
}

std::optional<QString> scriptRefusal(const QString &argument, const QByteArray &text)
{
    // Only the fact of a refusal is used. The graph's own message is left out, and a general one
    // naming the script is returned.
    if (FFmpegFilterGraph::refusal(QString::fromUtf8(text)))
        return QStringLiteral("Filter script holds a graph this route does not run (a filter that may write or load files, or "
                              "text ffmpeg would not read as a graph): ")
            + argument;
    return std::nullopt;
}

std::variant<Staged, QString> stage(const QStringList &arguments, const FFmpegCommandParts &parts, const QString &privateFolder,
                                    const QString &workspace, const QStringList &mediaRoots)
{
    Staged staged;
    Edits edits;
    // A refusal may leave copies from earlier steps in the private folder; they are not removed
    // here, as the folder belongs to the caller.
    if (auto refusal = stageScripts(parts, privateFolder, workspace, mediaRoots, edits))
        return *refusal;
    if (auto refusal = stagePresets(parts, privateFolder, workspace, mediaRoots, edits))
        return *refusal;
    if (auto refusal = stageAttachments(parts, privateFolder, workspace, mediaRoots, edits))
        return *refusal;
    redirectLogs(arguments, parts, privateFolder, staged, edits);
    // Done last and in one go, because all the steps worked with indices into the unchanged list.
    staged.arguments = applied(arguments, edits);
    return staged;
}

} // namespace quorvel::FFmpegPrivateFiles
