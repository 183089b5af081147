/*
 * Looks up on disk what an ffmpeg command line names and describes it line by line through the
 * trace it was built with. inspectArguments picks the input and output paths out of the arguments
 * and hands each to inspectFile, which resolves it against the working directory before any file
 * system call. inspectWorkingDirectory covers the folder itself and depends on none of the others.
 * The inspecting methods return nothing: a failed system call turns into a log line with the errno
 * text, so a run carries on whatever is found here.
 */
#include "shared/process/FFmpegRunInspection.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalRunDiagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace quorvel {

namespace {

const QString kWarningCategory = QStringLiteral("FFmpeg");

QString systemErrorText(int error)
{
    // strerror gives bytes in the locale's encoding, hence fromLocal8Bit and not a UTF-8
    // conversion.
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<struct stat> fileStatus(const QString &path, int &error)
{
    // stat follows symbolic links: a link to a folder reports as a folder, and a link whose target
    // is gone fails like a missing file.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // errno is copied at once, since a later library call may overwrite it. On success `error`
        // keeps the value it had.
        error = errno;
        return std::nullopt;
    }
    return status;
}

void warn(const QString &message)
{
    // The extension and the background agent write no line of these runs.
    if (!usesTaggedLogLines())
        LoggingService::write(LoggingService::LogLevel::warn, kWarningCategory, message);
}

QString checkMark(bool yes)
{
    return yes ? QStringLiteral("✓") : QStringLiteral("✗");
}

// Entries of a folder, hidden ones included; nullopt with `error` set when it cannot be listed.
std::optional<qsizetype> directoryEntryCount(const QString &path, int &error)
{
    DIR *directory = ::opendir(QFile::encodeName(path).constData());
    if (!directory) {
        error = errno;
        return std::nullopt;
    }
    qsizetype count = 0;
    while (const dirent *entry = ::readdir(directory)) {
        // readdir also yields the folder itself and its parent; skipping both makes an empty
        // folder count 0.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    ::closedir(directory);
    return count;
}

} // namespace

QString FFmpegRunInspection::resolvedPath(const QString &path, const std::optional<QString> &workingDirectory)
{
    if (path.startsWith(QLatin1Char('/')) || !workingDirectory)
        return path;
    // With "/srv/a" as working directory, "in.mp4" becomes "/srv/a/in.mp4" and "../b.mp4" becomes
    // "/srv/b.mp4". cleanPath works on the text alone and resolves no links.
    return QDir::cleanPath(*workingDirectory + QLatin1Char('/') + path);
}

void FFmpegRunInspection::inspectArguments(const QStringList &arguments,
                                           const std::optional<QString> &workingDirectory) const
{
    int inputNumber = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // A "-i" in last place has no value after it and is not counted as an input.
        if (arguments.at(i) == QLatin1String("-i") && i + 1 < arguments.size()) {
            ++inputNumber;
            // The ++i steps over the value, so the loop does not read it again as an option. For
            // -i a.mp4 -i b.wav out.mp4 this reports input 1 as a.mp4 and input 2 as b.wav, and
            // the check after the loop reports out.mp4 as the output.
            inspectFile(arguments.at(++i), QStringLiteral("Input file %1").arg(inputNumber), workingDirectory);
        }
    }
    if (!arguments.isEmpty() && !arguments.last().startsWith(QLatin1Char('-')))
        inspectFile(arguments.last(), QStringLiteral("Output file"), workingDirectory);
}

void FFmpegRunInspection::inspectFile(const QString &path, const QString &label,
                                      const std::optional<QString> &workingDirectory) const
{
    const QString resolved = resolvedPath(path, workingDirectory);
    const bool exists = QFileInfo::exists(resolved);
    int error = 0;
    bool isDirectory = false;
    // This failure is logged at debug level only, because an output file normally does not exist
    // before the run.
    if (const auto status = fileStatus(resolved, error))
        isDirectory = S_ISDIR(status->st_mode);
    else
        LoggingService::write(LoggingService::LogLevel::debug, kWarningCategory,
                              QStringLiteral("Failed to get attributes for isDirectory check (file may not exist yet): ")
                                  + systemErrorText(error));

    m_trace(label + QLatin1Char(':'));
    m_trace(QStringLiteral("  Path: ") + path);
    if (resolved != path)
        m_trace(QStringLiteral("  Resolved: ") + resolved);
    m_trace(QStringLiteral("  Exists: ") + checkMark(exists));
    if (!exists)
        return;

    // The status is read a second time, and the file may have vanished since the first. Then size
    // and date are left out with a warning, while the type line below still uses the first answer.
    if (const auto status = fileStatus(resolved, error)) {
        const qint64 bytes = qint64(status->st_size);
        // 1048576 is 1024 * 1024, so 5242880 bytes count as 5 MB.
        m_trace.lazy([&] {
            return QStringLiteral("  Size: ") + formatFixed(double(bytes) / 1048576.0, 2) + QStringLiteral(" MB (")
                + QString::number(bytes) + QStringLiteral(" bytes)");
        });
        m_trace.lazy([&] {
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(qint64(status->st_mtim.tv_sec), Qt::UTC);
            return QStringLiteral("  Modified: ") + TerminalRunDiagnostics::dateText(modified);
        });
    } else {
        warn(QStringLiteral("Failed to get file attributes: ") + systemErrorText(error));
    }
    m_trace(QStringLiteral("  Type: ") + (isDirectory ? QStringLiteral("Directory") : QStringLiteral("File")));
}

void FFmpegRunInspection::inspectWorkingDirectory(const std::optional<QString> &workingDirectory) const
{
    if (!workingDirectory) {
        m_trace.lazy([] {
            return QStringLiteral("Working directory: (not set, will use current: ") + QDir::currentPath()
                + QLatin1Char(')');
        });
        return;
    }
    m_trace(QStringLiteral("Working directory: ") + *workingDirectory);
    const bool exists = QFileInfo::exists(*workingDirectory);
    m_trace(QStringLiteral("  Exists: ") + checkMark(exists));
    if (!exists)
        return;
    int error = 0;
    // An existing path can still fail here, for instance a folder without read permission or a
    // path that is a plain file.
    if (const auto count = directoryEntryCount(*workingDirectory, error))
        m_trace(QStringLiteral("  Contents: %1 items").arg(*count));
    else
        warn(QStringLiteral("Failed to list directory contents: ") + systemErrorText(error));
}

} // namespace quorvel
