// The workspace's link files, the entry filter, the lakectl lookup, lakeFS URIs and the two
// lakectl runs every mirror starts with.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"

#include <QFileInfo>
#include <QSet>

#include <array>
#include <mutex>

namespace quorvel {

namespace {

// A marker holds one identifier or branch name; anything larger is not a marker.
constexpr qint64 maxMarkerBytes = 64 * BoundedFile::kibibyte;

// Built once, on first use, and matched exactly, including case. "opencode.json" and "user" are
// the only entries that shouldSyncWorkspaceEntry would otherwise let through; the dotted ones are
// also refused by its rule for hidden names.
const QSet<QString> &excludedNames()
{
    static const QSet<QString> names{
        QStringLiteral(".asset-staging"),    QStringLiteral(".cloud_branch"),     QStringLiteral(".cloud_project"),
        QStringLiteral(".cloud_push_sha256"), QStringLiteral(".deletedAssets"),   QStringLiteral(".gitignore"),
        QStringLiteral(".lakefs_ref.yaml"),  QStringLiteral(".opencode"),         QStringLiteral(".opencode_cache"),
        QStringLiteral(".opencode_config"),  QStringLiteral(".opencode_data"),    QStringLiteral(".opencode_home"),
        QStringLiteral(".opencode_state"),   QStringLiteral(".quorvel"),          QStringLiteral(".DS_Store"),
        QStringLiteral("opencode.json"),     QStringLiteral("user"),
    };
    return names;
}

// Best effort: a file system error becomes a warning and the caller carries on, so an operation
// that already succeeded is not reported as failed because its marker could not be saved.
void writeMarker(CloudSyncLogger &logger, const QString &workspace, const QString &name, const QString &value)
{
    try {
        AtomicFile::write(Paths::joined(workspace, name), value.toUtf8());
    } catch (const FileSystemError &error) {
        logger.warning(QStringLiteral("failed to write ") + name + QStringLiteral(": ") + error.description());
    }
}

} // namespace

// Absent, unreadable, oversized, badly encoded and blank markers all come back as nullopt, so
// callers cannot tell them apart and apply their own default or error. Surrounding white space is
// dropped: "main" followed by a line break reads as "main".
std::optional<QString> CloudSyncEngine::readMarker(const QString &workspace, const QString &name)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(Paths::joined(workspace, name), maxMarkerBytes);
    } catch (const FileSystemError &error) {
        // Unreadable means no value; one too large to be a marker is left unread, and said so once
        // a file (markers are read again on every operation).
        static std::mutex mutex;
        // Shared by all engines in the process and keyed by path, hence the mutex. A path stays in
        // the set until the process ends.
        static QSet<QString> warned;
        if (error.kind() == FileSystemError::Kind::tooLarge) {
            bool first = false;
            {
                std::lock_guard lock(mutex);
                // The insert runs only when the path is not yet present, and the comma expression
                // then yields true. Test and insert share one lock, so two threads cannot both be
                // first; the logging itself happens after the lock is released.
                first = !warned.contains(error.path()) && (warned.insert(error.path()), true);
            }
            if (first)
                LoggingService::warn(QStringLiteral("CloudSync"), QStringLiteral("ignored ") + name + QStringLiteral(": ")
                                                                      + error.description());
        }
        return std::nullopt;
    }
    const std::optional<QString> text = Text::strictUtf8(bytes);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<QString> CloudSyncEngine::readCloudProjectID(const QString &workspace)
{
    return readMarker(workspace, cloudProjectMarker());
}

std::optional<QString> CloudSyncEngine::readCloudBranch(const QString &workspace)
{
    return readMarker(workspace, cloudBranchMarker());
}

void CloudSyncEngine::writeCloudProjectID(const QString &value, const QString &workspace) const
{
    writeMarker(*m_logger, workspace, cloudProjectMarker(), value);
}

void CloudSyncEngine::writeCloudBranch(const QString &value, const QString &workspace) const
{
    writeMarker(*m_logger, workspace, cloudBranchMarker(), value);
}

// Never throws, so push can call it after the commit without turning a finished push into a
// failure.
void CloudSyncEngine::removeLegacyPushFingerprint(const QString &workspace)
{
    try {
        FileOps::removeItem(Paths::joined(workspace, legacyPushFingerprint()), true);
    } catch (...) {
        // Absence and failures alike are of no consequence.
    }
}

// Expects a bare name, not a path. "src" is synced and ".env" is not; any name starting with
// ".opencode" is refused even if the set lacks it. Two hidden files are let through by name, so a
// new hidden file that should travel has to be added to the last line.
bool CloudSyncEngine::shouldSyncWorkspaceEntry(const QString &name)
{
    if (excludedNames().contains(name) || name.startsWith(QLatin1String(".opencode")))
        return false;
    if (!name.startsWith(QLatin1Char('.')))
        return true;
    return name == QLatin1String(".project_metadata.json") || name == QLatin1String(".current_spec.yaml");
}

// Judges only the last path component but keeps the string as given, so "assets/user" is dropped
// and "assets/logo.png" stays whole. Order and duplicates are preserved.
QStringList CloudSyncEngine::syncableEntries(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names) {
        if (shouldSyncWorkspaceEntry(QFileInfo(name).fileName()))
            kept.append(name);
    }
    return kept;
}

// Lists places in order of preference, the hint first and system installs last, without checking
// that anything is there; locateLakectl does that.
QStringList CloudSyncEngine::lakectlCandidates() const
{
    QStringList candidates;
    const QString lakectl = QStringLiteral("lakectl");
    if (m_lakectlHintURL && !m_lakectlHintURL->isEmpty()) {
        const QString hint = Paths::standardized(Paths::resolved(*m_lakectlHintURL));
        // A directory hint of /opt/kit gives /opt/kit/QuorvelCLI/lakectl, then /opt/kit/lakectl.
        // Any other hint, such as the file /opt/kit/tool, stands for its folder and gives
        // /opt/kit/lakectl.
        if (FileOps::itemKind(hint) == FileOps::ItemKind::directory) {
            candidates.append(Paths::joined(Paths::joined(hint, QStringLiteral("QuorvelCLI")), lakectl));
            candidates.append(Paths::joined(hint, lakectl));
        } else {
            candidates.append(Paths::joined(QFileInfo(hint).path(), lakectl));
        }
    }
    // An empty directory is skipped, since appending to it would give a path starting at the file
    // system root.
    const QString support = PlatformPaths::applicationSupportDirectory();
    if (!support.isEmpty())
        candidates.append(support + QStringLiteral("/Quorvel/runtimes/lakectl/lakectl"));
    candidates.append(QStringLiteral("/opt/homebrew/bin/lakectl"));
    candidates.append(QStringLiteral("/usr/local/bin/lakectl"));
    return candidates;
}

// The first executable candidate wins. Paths are standardized before the duplicate test, so two
// spellings of one place are checked once. Nothing is cached, so each call searches again.
QString CloudSyncEngine::locateLakectl() const
{
    QSet<QString> tried;
    for (const QString &candidate : lakectlCandidates()) {
        const QString path = Paths::standardized(candidate);
        if (tried.contains(path))
            continue;
        tried.insert(path);
        if (TerminalService::isExecutableFile(path))
            return path;
    }
    throw CloudSyncError::dependency(
        QStringLiteral("lakectl not found. Expected an extracted Quorvel runtime, a bundled runtime, or a system "
                       "install at /opt/homebrew/bin/lakectl or /usr/local/bin/lakectl"));
}

QString CloudSyncEngine::lakefsBranchURI(const QString &repository, const QString &branch)
{
    return QStringLiteral("lakefs://") + repository.trimmed() + QLatin1Char('/') + branch.trimmed() + QLatin1Char('/');
}

QString CloudSyncEngine::lakefsRefURI(const QString &repository, const QString &ref)
{
    return QStringLiteral("lakefs://") + repository + QLatin1Char('/') +
           Text::trimmingCharacter(ref.trimmed(), QLatin1Char('/')) + QLatin1Char('/');
}

QString CloudSyncEngine::lakefsPathURI(const QString &repository, const QString &ref, const QString &path)
{
    const QString cleaned = Text::trimmingCharacter(path.trimmed(), QLatin1Char('/'));
    if (cleaned.isEmpty())
        return lakefsRefURI(repository, ref);
    return QStringLiteral("lakefs://") + repository + QLatin1Char('/') + ref + QLatin1Char('/') + cleaned;
}

std::optional<QString> CloudSyncEngine::refName(const QString &text)
{
    QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (value.toLower().startsWith(QLatin1String("lakefs://"))) {
        const QString rest = value.mid(9);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        const QString afterRepository = rest.mid(slash + 1);
        const qsizetype next = afterRepository.indexOf(QLatin1Char('/'));
        value = next < 0 ? afterRepository : afterRepository.left(next);
    }
    value = Text::trimmingCharacter(value, QLatin1Char('/'));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Blank input means the root; "docs/a" becomes "/docs/a", and a path that already starts with a
// slash is only trimmed.
QString CloudSyncEngine::absoluteRepositoryPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("/"))
        return QStringLiteral("/");
    return trimmed.startsWith(QLatin1Char('/')) ? trimmed : QLatin1Char('/') + trimmed;
}

// Has to run before status, commit or pull on the same folder, because it links the folder to the
// branch those commands work against. The gitignore flag keeps lakectl from editing an ignore
// file.
void CloudSyncEngine::initializeWorkspace(const QString &folder, const QString &repository, const QString &branch,
                                          const LakectlConfigFile &configFile) const
{
    runLakectl({QStringLiteral("local"), QStringLiteral("init"), lakefsBranchURI(repository, branch), folder,
                QStringLiteral("--gitignore=false")},
               configFile, folder, QStringLiteral("initialize lakectl workspace"));
}

// The answer is read from lakectl's text, not its exit code. Output that matches no known phrase
// counts as changes, so push then attempts a commit instead of skipping one. The --local flag
// leaves remote changes out of the comparison.
bool CloudSyncEngine::hasLocalChanges(const QString &folder, const LakectlConfigFile &configFile) const
{
    const LakectlRunResult run =
        runLakectl({QStringLiteral("local"), QStringLiteral("status"), folder, QStringLiteral("--local")}, configFile,
                   folder, QStringLiteral("inspect local cloud status"));
    return !outputIndicatesNoChanges(combinedOutput(run.stdout, run.stderr));
}

// Standard output comes first, and a blank stream adds no empty line.
QString CloudSyncEngine::combinedOutput(const QString &standardOutput, const QString &standardError)
{
    QStringList parts;
    for (const QString &text : {standardOutput.trimmed(), standardError.trimmed()}) {
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char('\n'));
}

// Empty output also means no changes. The phrases are searched for in lowercased text, so any
// phrase added here must be lower case or it will never match.
bool CloudSyncEngine::outputIndicatesNoChanges(const QString &text)
{
    static const std::array<QString, 6> phrases{
        QStringLiteral("no diff found"),         QStringLiteral("no changes"),        QStringLiteral("no differences"),
        QStringLiteral("working tree is clean"), QStringLiteral("working tree clean"), QStringLiteral("up to date"),
    };
    const QString lowered = text.trimmed().toLower();
    if (lowered.isEmpty())
        return true;
    for (const QString &phrase : phrases) {
        if (lowered.contains(phrase))
            return true;
    }
    return false;
}

} // namespace quorvel
