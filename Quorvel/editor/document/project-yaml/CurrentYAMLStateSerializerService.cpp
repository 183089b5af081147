#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"

#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/YamlNode.h"
#include "shared/config/FeatureFlags.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringTokenizer>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace quorvel {

namespace {

const QString category = QStringLiteral("CurrentYAMLStateSerializer");

bool isBlank(const QString &yaml)
{
    return Text::trimmingWhitespaceAndNewlines(yaml).isEmpty();
}

// Blank when each piece is: a piece holding a visible ASCII character is not, and only a piece
// of nothing but ASCII spaces and other bytes is decoded to tell.
bool isBlank(const YAMLText &yaml)
{
    for (const QByteArray &piece : yaml.pieces()) {
        const bool hasVisibleASCII = std::any_of(piece.cbegin(), piece.cend(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x80 && !QByteArrayView(" \t\n\v\f\r").contains(c);
        });
        if (hasVisibleASCII || !isBlank(QString::fromUtf8(piece)))
            return false;
    }
    return true;
}

// The archive must be a folder of the workspace itself: through a planted link, pruning would
// delete files somewhere else.
void requireRealFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, path, 0,
                              QStringLiteral("The history folder is not a plain folder"));
}

// The drains of every service still running, so that the application's teardown lets them end
// before the process destroys its static objects.
struct YamlDrainsRunning {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

YamlDrainsRunning &yamlDrainsRunning()
{
    static YamlDrainsRunning *const drains = [] {
        qAddPostRoutine([] { (void)CurrentYAMLStateSerializerService::waitForAllDrains(std::chrono::seconds(30)); });
        return new YamlDrainsRunning; // outlives every executor thread
    }();
    return *drains;
}

} // namespace

CurrentYAMLStateSerializerService::SerializationError::SerializationError(Kind kind)
    : m_kind(kind)
    , m_what(description().toStdString())
{
}

QString CurrentYAMLStateSerializerService::SerializationError::description() const
{
    switch (m_kind) {
    case Kind::emptyYAML: return QStringLiteral("Current YAML snapshot is empty.");
    case Kind::blockedEmptyTimelineOverwrite:
        return QStringLiteral("Refusing to overwrite non-empty current YAML snapshot with an empty timeline.");
    }
    return {};
}

std::shared_ptr<CurrentYAMLStateSerializerService> CurrentYAMLStateSerializerService::make(Writer writer)
{
    return std::shared_ptr<CurrentYAMLStateSerializerService>(new CurrentYAMLStateSerializerService(std::move(writer)));
}

CurrentYAMLStateSerializerService::CurrentYAMLStateSerializerService(Writer writer)
    : m_writer(std::move(writer))
{
}

CurrentYAMLStateSerializerService::~CurrentYAMLStateSerializerService() = default;

void CurrentYAMLStateSerializerService::enqueueSnapshot(const YAMLText &yaml, const QString &workspacePath,
                                                        std::shared_ptr<ProjectFileBase> base)
{
    if (isBlank(yaml)) {
        LogSink::write(LogSink::Level::error, category, SerializationError(SerializationError::Kind::emptyYAML).description());
        return;
    }
    const quint64 turn = base ? base->takeTurn() : 0;
    {
        std::lock_guard lock(m_stateLock);
        m_latestPendingSnapshot = PendingSnapshot{yaml, workspacePath, std::move(base), turn};
        if (m_isWorkerRunning)
            return;
        m_isWorkerRunning = true;
    }
    // At most one drain loop runs per service (see m_isWorkerRunning), so a shared pool keeps the
    // writes in order. The drain holds the service: a snapshot once accepted is written even when
    // its owner lets go first, and the service may then end on that thread.
    YamlDrainsRunning &drains = yamlDrainsRunning();
    {
        const std::lock_guard lock(drains.mutex);
        ++drains.running;
    }
    BlockingExecutor::shared().post([self = shared_from_this(), &drains]() mutable {
        self->drainPendingSnapshots();
        self.reset();
        const std::lock_guard lock(drains.mutex);
        --drains.running;
        drains.ended.notify_all();
    });
}

bool CurrentYAMLStateSerializerService::waitForAllDrains(std::chrono::milliseconds bound)
{
    YamlDrainsRunning &drains = yamlDrainsRunning();
    std::unique_lock lock(drains.mutex);
    return drains.ended.wait_for(lock, bound, [&drains] { return drains.running == 0; });
}

void CurrentYAMLStateSerializerService::waitUntilIdle()
{
    std::unique_lock lock(m_stateLock);
    m_idle.wait(lock, [this] { return !m_isWorkerRunning; });
}

void CurrentYAMLStateSerializerService::drainPendingSnapshots()
{
    for (;;) {
        PendingSnapshot snapshot;
        {
            std::lock_guard lock(m_stateLock);
            if (!m_latestPendingSnapshot) {
                m_isWorkerRunning = false;
                m_idle.notify_all();
                return;
            }
            snapshot = std::move(*m_latestPendingSnapshot);
            m_latestPendingSnapshot.reset();
        }
        try {
            writePending(snapshot);
        } catch (const ProjectFileBase::ChangedOnDisk &error) {
            // The save that follows the edit reports it on the page; the log says it once.
            if (!std::exchange(m_changeLogged, true))
                LogSink::write(LogSink::Level::warning, category,
                               QStringLiteral("Current YAML workspace snapshot not written: ") + error.description());
        } catch (const SerializationError &error) {
            if (error.kind() != SerializationError::Kind::blockedEmptyTimelineOverwrite)
                LogSink::write(LogSink::Level::error, category,
                               QStringLiteral("Failed to write current YAML workspace snapshot: ") + error.description());
        } catch (const FileSystemError &error) {
            LogSink::write(LogSink::Level::error, category,
                           QStringLiteral("Failed to write current YAML workspace snapshot: ") + error.description());
        }
    }
}

void CurrentYAMLStateSerializerService::writePending(const PendingSnapshot &snapshot)
{
    QString written;
    const QString yaml = snapshot.yaml.toString();
    const auto write = [&] { written = m_writer(yaml, snapshot.workspacePath); };
    if (!snapshot.base)
        write();
    else if (!snapshot.base->writeOver(QDir(snapshot.workspacePath).filePath(currentFileName), snapshot.yaml.toUtf8(),
                                       snapshot.turn, write))
        return; // a save of a later state is there already
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::yaml, false))
        LogSink::write(LogSink::Level::debug, category, QStringLiteral("Wrote current YAML workspace snapshot to ") + written);
}

CurrentYAMLStateSerializerService::TimelineSteps CurrentYAMLStateSerializerService::timelineHasSteps(const QString &yaml)
{
    // Only a top-level key counts: the same words quoted in a text or a block scalar are content,
    // and taking them for an empty timeline would refuse every save of that project. What
    // follows the key on its line (spaces, a comment) does not change its value.
    // The lines are looked at where they lie: a long timeline's text has a hundred thousand.
    const QLatin1String emptySteps("steps: []");
    bool emptyTimeline = false;
    for (const QStringView line : qTokenize(yaml, u'\n')) {
        if (!line.startsWith(emptySteps))
            continue;
        const QStringView rest = line.sliced(emptySteps.size()).trimmed();
        if (rest.isEmpty() || rest.startsWith(u'#')) {
            emptyTimeline = true;
            break;
        }
    }
    if (emptyTimeline)
        return TimelineSteps::no;
    for (const char *step : {"- add_video:", "- add_audio:", "- add_text:", "- add_image:", "- add_caption:", "- add_sticker:"}) {
        if (yaml.contains(QLatin1String(step)))
            return TimelineSteps::yes;
    }
    return TimelineSteps::undetermined;
}

QString CurrentYAMLStateSerializerService::writeSnapshot(const QString &yaml, const QString &workspacePath)
{
    if (isBlank(yaml))
        throw SerializationError(SerializationError::Kind::emptyYAML);
    FileOps::makeFolders(workspacePath);
    const QString target = QDir(workspacePath).filePath(currentFileName);
    if (timelineHasSteps(yaml) == TimelineSteps::no) {
        // Any project the editor can open is guarded, however large.
        const auto existing = BoundedFile::readIfReadable(target, yaml::YamlLimits{}.maxBytes);
        if (existing && timelineHasSteps(QString::fromUtf8(*existing)) == TimelineSteps::yes)
            throw SerializationError(SerializationError::Kind::blockedEmptyTimelineOverwrite);
    }
    // Replaced by rename, so the read-only mode of the old file is no obstacle and readers never
    // see half a snapshot.
    const QByteArray bytes = yaml.toUtf8();
    AtomicFile::write(target, bytes, 0444);
    archiveSpecHistoryBytes(bytes, workspacePath);
    return target;
}

void CurrentYAMLStateSerializerService::archiveSpecHistory(const QString &yaml, const QString &workspacePath)
{
    archiveSpecHistoryBytes(yaml.toUtf8(), workspacePath);
}

void CurrentYAMLStateSerializerService::archiveSpecHistoryBytes(const QByteArray &yaml, const QString &workspacePath)
{
    try {
        const QString folderPath = QDir(workspacePath).filePath(historyFolderName);
        requireRealFolder(folderPath);
        FileOps::makeFolders(folderPath);
        requireRealFolder(folderPath);
        QString stamp = iso8601MillisecondsText(Clock::shared()->wallNowDateTime());
        stamp.replace(u':', u'_').replace(u'+', u'_');
        const QDir folder(folderPath);
        // Each copy has a name of its own, so a copy's write clears what killed writes of earlier ones left.
        AtomicFile::write(folder.filePath(stamp + QStringLiteral(".yaml")), yaml, std::nullopt,
                          AtomicFile::Leftovers::ofThisSuffix);

        QStringList names;
        for (const QFileInfo &info : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
            if (!info.isSymLink() && info.isFile() && info.suffix() == QLatin1String("yaml"))
                names.append(info.fileName());
        }
        std::sort(names.begin(), names.end());
        for (qsizetype index = 0; index < names.size() - maxHistoryFiles; ++index)
            ::unlink(QFile::encodeName(folder.filePath(names[index])).constData());
    } catch (const FileSystemError &error) {
        LogSink::warning(category, QStringLiteral("Failed to archive spec history: ") + error.description());
    }
}

} // namespace quorvel
