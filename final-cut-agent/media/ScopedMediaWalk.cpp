/*
 * Finds the media files under a library or event folder by walking the tree depth first, within a
 * node budget and a deadline. The request is turned into a root folder, a walk source hands out
 * one entry at a time, and the walk loop filters the entries and builds the media list. The loop
 * steers the source: a folder is entered only on the next call, so it can be refused right after
 * it was handed out. Progress is reported along the way and the result is sorted at the end.
 */
#include "final-cut-agent/media/MediaDiscovery.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

namespace {

// Folders of generated and cached media, and our own folders: never entered.
bool isExcludedFolderName(const QString &name)
{
    static const QStringList names{QStringLiteral("quorvel-fcp-workspace"), QStringLiteral(".quorvel"),
                                   QStringLiteral(".opencode"),              QStringLiteral("Render Files"),
                                   QStringLiteral("Analysis Files"),         QStringLiteral("Transcoded Media"),
                                   QStringLiteral("High Quality Media"),     QStringLiteral("Proxy Media"),
                                   QStringLiteral("Peaks Data"),             QStringLiteral("Waveform Cache")};
    // The match is exact and case-sensitive, so "render files" is not excluded.
    return names.contains(name);
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// Folders are opened without following links (and without blocking), so a link to a folder
// is an entry, never a way into another tree.
class DirectoryWalkSource final : public MediaWalkSource {
public:
    static std::unique_ptr<DirectoryWalkSource> open(const QString &root)
    {
        // The root is the caller's choice and may itself be reached through a link; only the
        // folders found inside it are opened without following links.
        auto source = std::unique_ptr<DirectoryWalkSource>(new DirectoryWalkSource);
        if (!source->push(root, true))
            return nullptr;
        return source;
    }

    std::optional<MediaWalkEntry> next() override
    {
        // The folder handed out last is opened only now, which gives the caller its chance to call
        // skipDescendants() first. A push also grows m_stack and may move its levels, so it comes
        // before a reference to the top level is taken.
        if (m_pendingFolder) {
            push(*m_pendingFolder);
            m_pendingFolder.reset();
        }
        while (!m_stack.empty()) {
            Level &level = m_stack.back();
            errno = 0;
            const dirent *item = ::readdir(level.dir.get());
            if (!item) {
                // This folder is used up: dropping its level closes the handle, and the loop goes
                // on in the parent where reading stopped.
                m_stack.pop_back();
                continue;
            }
            // Besides hidden items this drops "." and "..", which would lead the walk back into
            // the same folder and its parent.
            if (item->d_name[0] == '.')
                continue;
            MediaWalkEntry entry;
            entry.path = Paths::joined(level.path, QFile::decodeName(item->d_name));
            flagsOf(level, *item, entry);
            if (entry.isDirectory.value_or(false))
                m_pendingFolder = entry.path;
            return entry;
        }
        return std::nullopt;
    }

    void skipDescendants() override { m_pendingFolder.reset(); }

private:
    struct Level {
        QString path;
        std::unique_ptr<DIR, DirCloser> dir;
    };

    DirectoryWalkSource() = default;

    // Folders that cannot be read are passed over.
    bool push(const QString &path, bool followLink = false)
    {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
        const int fd = ::open(QFile::encodeName(path).constData(), flags);
        if (fd < 0)
            return false;
        // On success the DIR owns fd and closedir() closes both; only when this call fails must fd
        // be closed by hand.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        m_stack.push_back({path, std::unique_ptr<DIR, DirCloser>(dir)});
        return true;
    }

    static void flagsOf(const Level &level, const dirent &item, MediaWalkEntry &entry)
    {
        unsigned char type = item.d_type;
        // Some file systems give no type with the entry, so it is asked for here. The link itself
        // is examined, not its target, and whatever is neither a file nor a folder is filed as a
        // link. If the query fails both flags stay unset, and the walk then neither enters nor
        // lists the entry.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(level.dir.get()), item.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return;
            type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
        }
        entry.isRegularFile = type == DT_REG;
        entry.isDirectory = type == DT_DIR;
    }

    // The open folders from the root down to the one being read, so the depth of the walk is also
    // the number of handles held.
    std::vector<Level> m_stack;
    std::optional<QString> m_pendingFolder;
};

std::optional<QString> expandedDirectoryPath(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString path = Text::trimmingWhitespaceAndNewlines(*text);
    if (path.isEmpty())
        return std::nullopt;
    // With a home of "/Users/me", "~/Movies" becomes "/Users/me/Movies"; "~other/x" is not
    // expanded.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return Paths::standardized(path);
}

// An explicit event path wins over the event name. For the name "Day 1" the result is the
// library's "Day 1" if that exists, else "Day 1.fcpevent", which may not exist: the caller has to
// check.
std::optional<QString> eventRootPath(const ScopedWalkRequest &request, const std::optional<QString> &libraryFolder)
{
    if (auto eventFolder = expandedDirectoryPath(request.eventPath))
        return eventFolder;
    const QString eventName = request.eventName ? Text::trimmingWhitespaceAndNewlines(*request.eventName) : QString();
    if (!libraryFolder || eventName.isEmpty())
        return std::nullopt;
    const QString plain = Paths::standardized(Paths::joined(*libraryFolder, eventName));
    if (QFileInfo::exists(plain))
        return plain;
    return Paths::standardized(Paths::joined(*libraryFolder, eventName + QStringLiteral(".fcpevent")));
}

void report(const ScopedWalkRequest &request, qint64 visited, qint64 found)
{
    if (request.progress)
        request.progress(visited, found);
}

} // namespace

std::unique_ptr<MediaWalkSource> openDirectoryWalk(const QString &root)
{
    return DirectoryWalkSource::open(root);
}

ScopedMediaResult walkScopedMedia(MediaWalkSource &source, const ScopedWalkRequest &request, const QString &rootPath,
                                  const MediaWalkLimits &limits)
{
    const std::shared_ptr<Clock> clock = Clock::shared();
    const Clock::TimePoint deadline = clock->now() + limits.deadline;
    // No workspace given: nothing to leave out (an empty path would mean the current folder).
    const QString workspacePrefix = Text::isBlank(request.workspacePath)
        ? QString()
        : Paths::standardized(request.workspacePath) + QLatin1Char('/');
    ScopedMediaResult result;
    qint64 visited = 0;
    while (auto entry = source.next()) {
        // Tested before the entry is handled, so a tree of exactly nodeBudget entries is not
        // marked truncated. With a budget of 2 the third entry sets the mark and is counted, and
        // the log then says 3 items. The clock is read once per entry.
        if (visited >= limits.nodeBudget || clock->now() >= deadline) {
            ++visited;
            result.truncated = true;
            break;
        }
        ++visited;
        if (visited % 1000 == 0)
            report(request, visited, result.media.size());

        const QString path = Paths::standardized(entry->path);
        const QString name = QFileInfo(path).fileName();
        // The slash at the end of the prefix keeps "/a/work" from also matching
        // "/a/work2/clip.mov". The name test applies to files as well as folders; for a file there
        // is no pending folder, so skipDescendants() changes nothing.
        if ((!workspacePrefix.isEmpty() && path.startsWith(workspacePrefix)) || isExcludedFolderName(name)) {
            source.skipDescendants();
            continue;
        }
        // A link passes as well, since its isDirectory is known to be false. An entry whose type
        // could not be found has no value there and is left out.
        const bool candidate = entry->isRegularFile.value_or(false) || (entry->isDirectory && !*entry->isDirectory);
        if (!candidate || mediaKind(path) == QLatin1String("other"))
            continue;

        DiscoveredMediaInput input;
        input.sourcePath = path;
        input.displayName = name;
        input.eventName = eventNameForMediaPath(path, request.eventName);
        input.inScope = true;
        result.media << makeDiscoveredMedia(input);
        if (result.media.size() % 100 == 0)
            report(request, visited, result.media.size());
    }
    report(request, visited, result.media.size());
    if (result.truncated)
        LoggingService::log(QStringLiteral("[QuorvelFCPMediaDiscoveryService] WARNING: in-scope media traversal TRUNCATED after ")
                            + QString::number(visited) + QStringLiteral(" items (node budget ")
                            + QString::number(limits.nodeBudget) + QStringLiteral(", deadline ")
                            + QString::number(limits.deadline.count()) + QStringLiteral("s) for scope=") + request.scope
                            + QStringLiteral(" root=") + rootPath
                            + QStringLiteral("; discovered media coverage is BOUNDED and may be incomplete."));
    // Folder reading has no fixed order, so sorting keeps the result from depending on it.
    sortBySourcePath(result.media);
    return result;
}

ScopedMediaResult enumerateScopedMediaFiles(const ScopedWalkRequest &request)
{
    if (request.scope == QLatin1String("timeline"))
        return {};
    const auto libraryFolder = expandedDirectoryPath(request.libraryPath);
    // Any scope other than "library" and "timeline" is resolved as an event.
    const auto root = request.scope == QLatin1String("library") ? libraryFolder : eventRootPath(request, libraryFolder);
    if (!root || !QFileInfo(*root).isDir())
        return {};
    const auto source = openDirectoryWalk(*root);
    if (!source) {
        // A root that cannot be opened still gets one closing report, as a finished walk does.
        report(request, 0, 0);
        return {};
    }
    return walkScopedMedia(*source, request, *root);
}

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
