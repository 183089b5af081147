#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/agents/OpenCodeRecords.h"

#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

namespace quorvel {

// Reads Claude Code's own session transcripts ("<session id>.jsonl" in the project's folder of
// ~/.claude/projects) back as session and message records. It never writes a transcript; its
// only change to the disk is deleting one. Stateless: every call reads the files afresh.
// Session ids name files, so an id that is not a single path component names no session.
namespace ClaudeCodeSessionStore {

class SessionStoreError : public QuorvelError {
public:
    enum class Case { sessionFileNotFound, malformedSessionFile };

    static SessionStoreError sessionFileNotFound(const QString &sessionId);
    static SessionStoreError malformedSessionFile(const QString &sessionId, const QString &detail);

    Case kind() const { return m_case; }
    const QString &sessionId() const { return m_sessionId; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    SessionStoreError(Case kind, QString sessionId, QString detail);
    Case m_case;
    QString m_sessionId;
    QString m_detail;
    QByteArray m_what;
};

// ~/.claude/projects/<project key>; neither created nor tested.
QString projectsDirectory(const QString &projectPath);
// The resolved path with one trailing "/" dropped and every non-alphanumeric scalar as "-".
QString projectKey(const QString &projectPath);

// The operations below read and remove files on a thread of the blocking executor and complete
// on the awaiting thread: a transcript runs to tens of megabytes, and reading it on the caller's
// event loop would freeze a window for seconds.

// Newest updated first; a missing or unlistable folder gives an empty list.
QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions(QString projectPath);
// The "user" and "assistant" messages of one transcript in file order. Throws SessionStoreError.
QCoro::Task<QList<OpenCodeMessageResponse>> loadHistory(QString sessionId, QString projectPath);
// Removes the transcript; every failure is ignored.
QCoro::Task<> deleteSession(QString sessionId, QString projectPath);

// The session queries of a backend over the project it was started in, which may not be known
// yet: without one there are no sessions, no session of any id and no messages.
QCoro::Task<QList<OpenCodeCreateSessionResponse>> sessionsOf(std::optional<QString> projectPath);
QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionOf(QString sessionId, std::optional<QString> projectPath);
// Throws SessionStoreError as loadHistory does when the project is known.
QCoro::Task<QList<OpenCodeMessageResponse>> historyOf(QString sessionId, std::optional<QString> projectPath);

// ---- Pieces (exposed for tests and the terminal-mode backend) ---------------------------
QString sessionTitle(const std::optional<QString> &firstUserText, const QString &sessionId);
QString slug(const QString &title);
std::optional<qint64> timestampMillis(const std::optional<QString> &text);
// Throws SessionStoreError when the file cannot be read as UTF-8 text.
OpenCodeCreateSessionResponse sessionSummary(const QString &sessionId, const QString &filePath,
                                             const QString &projectPath);

} // namespace ClaudeCodeSessionStore

} // namespace quorvel
