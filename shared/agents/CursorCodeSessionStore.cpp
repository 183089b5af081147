#include "shared/agents/CursorCodeSessionStore.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/agents/ClaudeTranscriptScan.h"
#include "shared/agents/CursorAgentRuntime.h"
#include "shared/process/LoggingService.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel::CursorCodeSessionStore {

namespace {

const QString notUtf8Text = QStringLiteral("the transcript is not UTF-8 text");

bool namesOneComponent(const QString &sessionId)
{
    return !sessionId.isEmpty() && sessionId != QLatin1String(".") && sessionId != QLatin1String("..")
           && !sessionId.contains(QLatin1Char('/'));
}

QString transcriptsFolder(const QString &projectPath)
{
    return QDir(projectsDirectory()).filePath(projectKey(projectPath) + QStringLiteral("/agent-transcripts"));
}

// The transcript as text. Throws the read error: FileSystemError when it cannot be read, and
// QuorvelError when its bytes are not UTF-8.
QString readTranscript(const QString &path)
{
    const QByteArray bytes = BoundedFile::read(path, 256 * 1024 * 1024);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw QuorvelError(notUtf8Text);
    return text;
}

QString lineText(const nlohmann::json &object)
{
    const auto message = object.find("message");
    if (message == object.end() || !message->is_object())
        return QString();
    const auto content = message->find("content");
    if (content == message->end())
        return QString();
    if (content->is_string())
        return QString::fromStdString(content->get<std::string>());
    if (!content->is_array() || !std::all_of(content->begin(), content->end(), [](const auto &part) { return part.is_object(); }))
        return QString();
    QString joined;
    for (const auto &part : *content) {
        const auto type = part.find("type");
        const auto text = part.find("text");
        if (type == part.end() || *type != "text" || text == part.end() || !text->is_string())
            continue;
        const QString piece = QString::fromStdString(text->get<std::string>());
        if (!Text::trimmingWhitespaceAndNewlines(piece).isEmpty())
            joined += piece;
    }
    return joined;
}

qint64 nowMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The first visible user message of the transcript, which titles its session. The transcript is
// read whole as a stream, so one of any size is listed; its malformed lines are logged as the
// conversation's fold logs them, once the whole file is known to be UTF-8 text. Throws the read
// error as readTranscript does.
std::optional<QString> firstVisibleUserText(const QString &sessionId, const QString &path)
{
    std::optional<QString> first;
    QList<int> malformed;
    const bool isText = ClaudeCodeSessionStore::scanTranscript(
        path,
        [&](const ClaudeCodeSessionStore::TranscriptLineSummary &line) {
            if (first || line.role != QLatin1String("user"))
                return;
            QString joined;
            for (const QString &part : line.textParts)
                if (!Text::trimmingWhitespaceAndNewlines(part).isEmpty())
                    joined += part;
            if (const QString text = Text::trimmingWhitespaceAndNewlines(joined); !text.isEmpty())
                first = text;
        },
        [&](int number) { malformed.append(number); });
    if (!isText)
        throw QuorvelError(notUtf8Text);
    for (const int number : std::as_const(malformed))
        LoggingService::log(QStringLiteral("[CursorCodeSessionStore] visibleMessages.skipped_malformed_line session_id=") + sessionId
                            + QStringLiteral(" line_number=") + QString::number(number));
    return first;
}

OpenCodeCreateSessionResponse summary(const QString &sessionId, const QString &path, const QString &projectPath)
{
    const std::optional<QString> firstUser = firstVisibleUserText(sessionId, path);
    const QFileInfo info(path);
    const QDateTime born = info.birthTime();
    const QDateTime modified = info.lastModified();
    const qint64 created = born.isValid() ? born.toMSecsSinceEpoch() : nowMillis();
    const qint64 updated = modified.isValid() ? modified.toMSecsSinceEpoch() : created;
    const QString title = sessionTitle(firstUser, sessionId);
    return {sessionId, slug(title), QString::fromLatin1(CursorAgentRuntime::pinnedVersion), sessionId, std::nullopt, projectPath, title,
            {created, updated}};
}

} // namespace

SessionStoreError::SessionStoreError(Case kind, QString description)
    : m_case(kind), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

SessionStoreError SessionStoreError::sessionFileNotFound(const QString &sessionId)
{
    return {Case::sessionFileNotFound, QStringLiteral("Cursor session ") + sessionId + QStringLiteral(" not found in local transcript history.")};
}

SessionStoreError SessionStoreError::malformedSessionFile(const QString &sessionId, const QString &detail)
{
    return {Case::malformedSessionFile, QStringLiteral("Cursor session ") + sessionId + QStringLiteral(" is unreadable: ") + detail};
}

QString projectsDirectory()
{
    static const QString root = PlatformPaths::homeDirectory() + QStringLiteral("/.cursor/projects");
    return root;
}

QString projectKey(const QString &projectPath)
{
    const QString resolved = QFileInfo(projectPath).canonicalFilePath();
    QString path = resolved.isEmpty() ? projectPath : resolved;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString transcriptPath(const QString &sessionId, const QString &projectPath)
{
    return QDir(transcriptsFolder(projectPath)).filePath(sessionId + QLatin1Char('/') + sessionId + QStringLiteral(".jsonl"));
}

QString sessionTitle(const std::optional<QString> &firstUserText, const QString &sessionId)
{
    if (firstUserText) {
        QString title = *firstUserText;
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        title = Text::trimmingWhitespaceAndNewlines(title);
        if (!title.isEmpty())
            return Text::graphemeCount(title) < 61 ? title : Text::graphemePrefix(title, 57) + QStringLiteral("...");
    }
    return QStringLiteral("Cursor session ") + Text::graphemePrefix(sessionId, 8);
}

QString slug(const QString &title)
{
    const QString result = ClaudeCodeSessionStore::slug(title);
    return result.isEmpty() ? QStringLiteral("cursor-session") : result;
}

QList<std::pair<QString, QString>> foldVisibleMessages(const QString &transcript, const QString &sessionId)
{
    QList<std::pair<QString, QString>> messages;
    std::optional<QString> pendingAssistant;
    auto flush = [&] {
        if (pendingAssistant && !Text::trimmingWhitespaceAndNewlines(*pendingAssistant).isEmpty())
            messages.append({QStringLiteral("assistant"), Text::trimmingWhitespaceAndNewlines(*pendingAssistant)});
        pendingAssistant.reset();
    };
    int lineNumber = 0;
    for (const QString &line : transcript.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++lineNumber;
        const std::string bytes = line.toStdString();
        const nlohmann::json object = nlohmann::json::parse(bytes, nullptr, false);
        if (!object.is_object()) {
            LoggingService::log(QStringLiteral("[CursorCodeSessionStore] visibleMessages.skipped_malformed_line session_id=") + sessionId
                                + QStringLiteral(" line_number=") + QString::number(lineNumber));
            continue;
        }
        const auto role = object.find("role");
        if (role == object.end() || !role->is_string() || (*role != "user" && *role != "assistant"))
            continue;
        const QString text = Text::trimmingWhitespaceAndNewlines(lineText(object));
        if (text.isEmpty())
            continue;
        if (*role == "assistant") {
            pendingAssistant = text;
        } else {
            flush();
            messages.append({QStringLiteral("user"), text});
        }
    }
    flush();
    return messages;
}

namespace {

std::optional<OpenCodeCreateSessionResponse> readSessionInfo(const QString &sessionId, const QString &projectPath)
{
    if (!namesOneComponent(sessionId))
        return std::nullopt;
    const QString path = transcriptPath(sessionId, projectPath);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return summary(sessionId, path, projectPath);
}

QList<OpenCodeMessageResponse> readVisibleMessages(const QString &sessionId, const QString &projectPath)
{
    const QString path = transcriptPath(sessionId, projectPath);
    if (!namesOneComponent(sessionId) || !QFileInfo::exists(path))
        throw SessionStoreError::sessionFileNotFound(sessionId);
    QString transcript;
    try {
        transcript = readTranscript(path);
    } catch (const std::exception &error) {
        throw SessionStoreError::malformedSessionFile(sessionId, QString::fromUtf8(error.what()));
    }
    const QList<std::pair<QString, QString>> folded = foldVisibleMessages(transcript, sessionId);
    const QDateTime modified = QFileInfo(path).lastModified();
    const qint64 base = modified.isValid() ? modified.toMSecsSinceEpoch() : nowMillis();
    QList<OpenCodeMessageResponse> messages;
    for (qsizetype index = 0; index < folded.size(); ++index) {
        const auto &[role, text] = folded[index];
        const bool assistant = role == QLatin1String("assistant");
        const qint64 time = base + index;
        OpenCodeMessageInfo info{sessionId + QLatin1Char('-') + QString::number(index) + QLatin1Char('-') + role, role, sessionId,
                                 OpenCodeMessageTime{time, assistant ? std::optional<qint64>(time) : std::nullopt},
                                 assistant ? std::optional<QString>(QStringLiteral("cursor")) : std::nullopt,
                                 assistant ? std::optional<QString>(QStringLiteral("composer-2.5")) : std::nullopt};
        messages.append({info, {OpenCodeMessagePart{QStringLiteral("text"), text}}});
    }
    return messages;
}

QList<OpenCodeCreateSessionResponse> readSessions(const QString &projectPath)
{
    const QString folder = transcriptsFolder(projectPath);
    if (!QFileInfo::exists(folder))
        return {};
    QList<OpenCodeCreateSessionResponse> sessions;
    // A transcripts folder that is there but cannot be read fails the list with the listing error.
    for (const QString &sessionId : FileOps::folderEntryNames(folder)) {
        const QString entry = QDir(folder).filePath(sessionId);
        const QString candidate = QDir(entry).filePath(sessionId + QStringLiteral(".jsonl"));
        if (!QFileInfo(entry).isDir() || !QFileInfo::exists(candidate))
            continue;
        try {
            sessions.append(summary(sessionId, candidate, projectPath));
        } catch (const std::exception &) {
        }
    }
    std::sort(sessions.begin(), sessions.end(), [](const auto &a, const auto &b) { return a.time.updated > b.time.updated; });
    return sessions;
}

void removeSession(const QString &sessionId, const QString &projectPath)
{
    if (!namesOneComponent(sessionId))
        return;
    const QString folder = QDir(transcriptsFolder(projectPath)).filePath(sessionId);
    // A link in place of the session folder is removed, never followed.
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

} // namespace

// The transcripts are read whole and the folders walked on a thread of the blocking executor:
// a long history or a slow disk never holds up the caller's event loop.
QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId, QString projectPath)
{
    return BlockingExecutor::shared().runBlocking(
        [sessionId = std::move(sessionId), projectPath = std::move(projectPath)] { return readSessionInfo(sessionId, projectPath); });
}

QCoro::Task<QList<OpenCodeMessageResponse>> visibleMessages(QString sessionId, QString projectPath)
{
    return BlockingExecutor::shared().runBlocking(
        [sessionId = std::move(sessionId), projectPath = std::move(projectPath)] { return readVisibleMessages(sessionId, projectPath); });
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions(QString projectPath)
{
    return BlockingExecutor::shared().runBlocking([projectPath = std::move(projectPath)] { return readSessions(projectPath); });
}

QCoro::Task<> deleteSession(QString sessionId, QString projectPath)
{
    return BlockingExecutor::shared().runBlocking(
        [sessionId = std::move(sessionId), projectPath = std::move(projectPath)] { removeSession(sessionId, projectPath); });
}

} // namespace quorvel::CursorCodeSessionStore
