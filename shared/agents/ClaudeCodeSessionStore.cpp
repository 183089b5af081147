/*
 * Turns the transcript files of one project into session and message records. A project path is
 * mapped to a folder name, and each file there is streamed line by line through scanTranscript,
 * either condensed into one summary or collected as messages. The public coroutines hand this
 * blocking work to the shared executor, and the variants with an optional project answer empty
 * when there is none. Failures of a scan surface as SessionStoreError, which the listing swallows
 * per file and the history passes on.
 */
#include "shared/agents/ClaudeCodeSessionStore.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/agents/ClaudeTranscriptScan.h"
#include "shared/agents/UnicodeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::ClaudeCodeSessionStore {

// ---- SessionStoreError ----------------------------------------------------------------------

SessionStoreError::SessionStoreError(Case kind, QString sessionId, QString detail)
    : m_case(kind), m_sessionId(std::move(sessionId)), m_detail(std::move(detail))
{
    // Built last, once the members that description() reads are set. The bytes are kept in the
    // object because what() returns a pointer into them.
    m_what = description().toUtf8();
}

SessionStoreError SessionStoreError::sessionFileNotFound(const QString &sessionId)
{
    return SessionStoreError(Case::sessionFileNotFound, sessionId, {});
}

SessionStoreError SessionStoreError::malformedSessionFile(const QString &sessionId, const QString &detail)
{
    return SessionStoreError(Case::malformedSessionFile, sessionId, detail);
}

QString SessionStoreError::description() const
{
    if (m_case == Case::sessionFileNotFound)
        return QStringLiteral("Session ") + m_sessionId + QStringLiteral(" not found in Claude Code history.");
    return QStringLiteral("Session ") + m_sessionId + QStringLiteral(" is unreadable: ") + m_detail;
}

// ---- Paths ----------------------------------------------------------------------------------

QString projectKey(const QString &projectPath)
{
    // With the separators replaced too, "/home/me/my.app/" becomes "-home-me-my-app" if resolving
    // leaves it as it is. Different paths can share a key: "my.app" and "my-app" in the same
    // parent do.
    QString path = Paths::resolved(projectPath);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return UnicodeText::replacingNonAlphanumerics(path);
}

QString projectsDirectory(const QString &projectPath)
{
    return PlatformPaths::homeDirectory() + QStringLiteral("/.claude/projects/") + projectKey(projectPath);
}

namespace {

QString transcriptPath(const QString &sessionId, const QString &projectPath)
{
    // The id goes into the path unchecked, so callers must first pass it through
    // FileOps::isSafeFileName, as readHistory and deleteSession do.
    return projectsDirectory(projectPath) + QLatin1Char('/') + sessionId + QStringLiteral(".jsonl");
}

} // namespace

// ---- Records --------------------------------------------------------------------------------

std::optional<qint64> timestampMillis(const std::optional<QString> &text)
{
    // A missing, empty or unparsable time all give nullopt, which leaves the fallback to the
    // caller: 0 for a message, the file's own times for a session.
    if (!text || text->isEmpty())
        return std::nullopt;
    std::optional<QDateTime> date = parseIso8601AnyPrecision(*text);
    if (!date)
        return std::nullopt;
    return date->toMSecsSinceEpoch();
}

namespace {

// The message of one line of the history: none for a sidechain line or a line of another type
// than "user" or "assistant".
std::optional<OpenCodeMessageResponse> historyMessage(const TranscriptLineSummary &line, const QString &sessionId)
{
    // An absent type compares unequal to both strings and is dropped here, which is what makes
    // dereferencing line.type below valid.
    if (line.isSidechain || (line.type != QStringLiteral("user") && line.type != QStringLiteral("assistant")))
        return std::nullopt;
    const bool isAssistant = line.type == QStringLiteral("assistant");
    OpenCodeMessageResponse message;
    // A line without a uuid gets a random one, so such a message has a different id each time the
    // history is loaded.
    message.info.id = line.uuid.value_or(uuidText(QUuid::createUuid()));
    message.info.role = *line.type;
    message.info.sessionID = sessionId;
    // A message without a readable time is kept with time 0. An assistant message repeats its time
    // as the second value, while a user message leaves that empty.
    const qint64 created = timestampMillis(line.timestamp).value_or(0);
    message.info.time = OpenCodeMessageTime{created, isAssistant ? std::optional<qint64>(created) : std::nullopt};
    if (isAssistant && line.model) {
        message.info.providerID = QStringLiteral("anthropic");
        message.info.modelID = *line.model;
    }
    // A line with no text parts still yields a message, with an empty parts list.
    for (const QString &text : line.textParts)
        message.parts.append(OpenCodeMessagePart{QStringLiteral("text"), text});
    return message;
}

} // namespace

QString sessionTitle(const std::optional<QString> &firstUserText, const QString &sessionId)
{
    if (firstUserText) {
        QString title = *firstUserText;
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        title = Text::trimmingWhitespaceAndNewlines(title);
        if (!title.isEmpty()) {
            // Lengths count graphemes, not UTF-16 units, so the cut cannot split an emoji or a
            // combined letter. A title of 60 stays whole; one of 61 becomes its first 60 plus the
            // ellipsis.
            if (Text::graphemeCount(title) <= 60)
                return title;
            return Text::graphemePrefix(title, 60) + QStringLiteral("\u2026");
        }
    }
    return QStringLiteral("Claude session ") + Text::graphemePrefix(sessionId, 8);
}

QString slug(const QString &title)
{
    QString result = UnicodeText::replacingNonAlphanumerics(title.toLower());
    // One pass is not enough: it turns "---" into "--", so the replacement repeats until no pair
    // is left. "Fix: the bug!" goes through "fix--the-bug-" to "fix-the-bug". A title without
    // alphanumerics ends as an empty slug.
    while (result.contains(QStringLiteral("--")))
        result.replace(QStringLiteral("--"), QStringLiteral("-"));
    while (result.startsWith(QLatin1Char('-')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('-')))
        result.chop(1);
    return result;
}

OpenCodeCreateSessionResponse sessionSummary(const QString &sessionId, const QString &filePath,
                                             const QString &projectPath)
{
    std::optional<qint64> firstTime;
    std::optional<qint64> lastTime;
    std::optional<QString> titleText;
    bool titleSearchDone = false;
    // Listing reads every transcript to its end (its last time is the session's update), so it
    // reads them as a stream: a transcript of any size is listed, and never held whole.
    const auto summarize = [&](const TranscriptLineSummary &line) {
        // Times are taken before the filter below, so sidechain lines and lines of other types
        // count too. First and last mean file order, not the smallest and largest time.
        if (auto time = timestampMillis(line.timestamp)) {
            if (!firstTime)
                firstTime = time;
            lastTime = time;
        }
        if (line.isSidechain || titleSearchDone || line.type != QStringLiteral("user"))
            return;
        // The title is the first non-empty text part of a user line. A user line without one
        // leaves the search open for the next.
        for (const QString &part : line.textParts) {
            if (!part.isEmpty()) {
                titleText = part;
                titleSearchDone = true;
                return;
            }
        }
    };
    bool isText = false;
    // Read errors are converted because readSessions catches SessionStoreError alone; a
    // FileSystemError let through would end the whole listing instead of skipping one file.
    try {
        isText = scanTranscript(filePath, summarize);
    } catch (const FileSystemError &error) {
        throw SessionStoreError::malformedSessionFile(sessionId, error.description());
    }
    if (!isText)
        throw SessionStoreError::malformedSessionFile(sessionId, QStringLiteral("The file is not valid UTF-8 text."));
    const QFileInfo info(filePath);
    const QDateTime birth = info.birthTime();
    // Some file systems record no birth time, in which case the current time stands in. These file
    // times matter only for a transcript without any readable timestamp.
    const qint64 creationTime = birth.isValid() ? birth.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    const QDateTime modified = info.lastModified();
    const qint64 modificationTime = modified.isValid() ? modified.toMSecsSinceEpoch() : creationTime;

    OpenCodeCreateSessionResponse record;
    record.id = sessionId;
    record.title = sessionTitle(titleText, sessionId);
    record.slug = slug(record.title);
    record.version = QStringLiteral("claude-code");
    record.projectID = sessionId;
    record.directory = projectPath;
    record.time = OpenCodeSessionTime{firstTime.value_or(creationTime), lastTime.value_or(modificationTime)};
    return record;
}

// ---- Operations -----------------------------------------------------------------------------

namespace {

QList<OpenCodeCreateSessionResponse> readSessions(const QString &projectPath)
{
    const QString folder = projectsDirectory(projectPath);
    if (!FileOps::itemExists(folder))
        return {};
    // Sorting by name here settles ties later, since the stable sort by update time keeps this
    // order for equal times.
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<OpenCodeCreateSessionResponse> records;
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        // The dot test drops a file named just ".jsonl", whose suffix matches but whose session id
        // would be empty.
        if (info.suffix() != QLatin1String("jsonl") || entry.lastIndexOf(QLatin1Char('.')) <= 0)
            continue;
        // Cuts the 6 characters of ".jsonl": "abc.jsonl" gives "abc".
        const QString sessionId = entry.left(entry.size() - 6);
        // An unreadable transcript is left out, so one damaged file does not hide the other
        // sessions.
        try {
            records.append(sessionSummary(sessionId, folder + QLatin1Char('/') + entry, projectPath));
        } catch (const SessionStoreError &) {
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return a.time.updated > b.time.updated;
    });
    return records;
}

QList<OpenCodeMessageResponse> readHistory(const QString &sessionId, const QString &projectPath)
{
    // Checked before any path is built, so an id such as "../x" cannot lead out of the project's
    // folder. It is reported just like a missing file.
    if (!FileOps::isSafeFileName(sessionId))
        throw SessionStoreError::sessionFileNotFound(sessionId);
    const QString path = transcriptPath(sessionId, projectPath);
    if (!FileOps::itemExists(path))
        throw SessionStoreError::sessionFileNotFound(sessionId);
    // Read as a stream, as the listing reads it: a transcript of any size gives its messages,
    // and only they are held.
    QList<OpenCodeMessageResponse> messages;
    bool isText = false;
    try {
        // Messages are appended as lines arrive. If the scan fails midway or the file turns out
        // not to be UTF-8, the exception discards those already gathered.
        isText = scanTranscript(path, [&](const TranscriptLineSummary &line) {
            if (auto message = historyMessage(line, sessionId))
                messages.append(std::move(*message));
        });
    } catch (const FileSystemError &error) {
        throw SessionStoreError::malformedSessionFile(sessionId, error.description());
    }
    if (!isText)
        throw SessionStoreError::malformedSessionFile(sessionId, QStringLiteral("The file is not valid UTF-8 text."));
    return messages;
}

} // namespace

QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions(QString projectPath)
{
    // The path is moved into the job, which then owns its copy and does not depend on this
    // function's parameter while running on another thread.
    return BlockingExecutor::shared().runBlocking([projectPath = std::move(projectPath)] { return readSessions(projectPath); });
}

QCoro::Task<QList<OpenCodeMessageResponse>> loadHistory(QString sessionId, QString projectPath)
{
    return BlockingExecutor::shared().runBlocking(
        [sessionId = std::move(sessionId), projectPath = std::move(projectPath)] { return readHistory(sessionId, projectPath); });
}

QCoro::Task<> deleteSession(QString sessionId, QString projectPath)
{
    // An unsafe id is ignored silently, and the result of the removal is dropped, so the caller
    // cannot tell whether a file was deleted.
    return BlockingExecutor::shared().runBlocking([sessionId = std::move(sessionId), projectPath = std::move(projectPath)] {
        if (FileOps::isSafeFileName(sessionId))
            QFile::remove(transcriptPath(sessionId, projectPath));
    });
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> sessionsOf(std::optional<QString> projectPath)
{
    if (!projectPath)
        co_return {};
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listing = listSessions(*std::move(projectPath));
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionOf(QString sessionId, std::optional<QString> projectPath)
{
    // Finding one session summarizes every transcript of the project, so it costs as much as a
    // full listing. An unknown project gives an empty list and thus nullopt.
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listing = sessionsOf(std::move(projectPath));
    // A named list: the range of a loop is no place for an awaited temporary under GCC 12.
    const QList<OpenCodeCreateSessionResponse> records = co_await std::move(listing);
    for (const OpenCodeCreateSessionResponse &record : records) {
        if (record.id == sessionId)
            co_return record;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<OpenCodeMessageResponse>> historyOf(QString sessionId, std::optional<QString> projectPath)
{
    if (!projectPath)
        co_return {};
    // An unknown project returns no messages above, before the id is looked at; with a known one,
    // a bad id or unreadable file throws out of the co_await below.
    QCoro::Task<QList<OpenCodeMessageResponse>> reading = loadHistory(std::move(sessionId), *std::move(projectPath));
    co_return co_await std::move(reading);
}

} // namespace quorvel::ClaudeCodeSessionStore
