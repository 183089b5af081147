#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/agents/OpenCodeRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The Cursor agent's local session transcripts, read so that its backend can answer session
// questions while no agent runs: ~/.cursor/projects/<project key>/agent-transcripts/<session id>/
// <session id>.jsonl. Nothing is written; deleting a session removes its folder. A session id
// names one path component: empty, ".", ".." or one holding "/" names no session.
namespace quorvel::CursorCodeSessionStore {

class SessionStoreError : public QuorvelError {
public:
    enum class Case { sessionFileNotFound, malformedSessionFile };
    static SessionStoreError sessionFileNotFound(const QString &sessionId);
    static SessionStoreError malformedSessionFile(const QString &sessionId, const QString &detail);

    Case kind() const { return m_case; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    SessionStoreError(Case kind, QString description);
    Case m_case;
    QString m_description;
    QByteArray m_what;
};

QString projectsDirectory();
// The resolved path without one trailing and one leading "/", every "/" and " " as "-".
QString projectKey(const QString &projectPath);
QString transcriptPath(const QString &sessionId, const QString &projectPath);

// These four read and delete on a thread of the blocking executor and complete on the awaiting
// coroutine's thread.
// Absent when the transcript does not exist; when it exists but cannot be read, throws the read
// error itself (FileSystemError, or QuorvelError for bytes that are not UTF-8).
QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId, QString projectPath);
// The conversation as shown: user lines, and of each run of assistant lines only the last.
// Throws SessionStoreError.
QCoro::Task<QList<OpenCodeMessageResponse>> visibleMessages(QString sessionId, QString projectPath);
// Newest updated first; empty when the project has no transcripts folder. Throws FileSystemError
// when that folder is there but cannot be listed.
QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions(QString projectPath);
// Deletion failures are swallowed.
QCoro::Task<> deleteSession(QString sessionId, QString projectPath);

// ---- Pieces -------------------------------------------------------------------------------
QString sessionTitle(const std::optional<QString> &firstUserText, const QString &sessionId);
QString slug(const QString &title);
// (role, text) of the visible messages of a transcript's text, in order.
QList<std::pair<QString, QString>> foldVisibleMessages(const QString &transcript, const QString &sessionId);

} // namespace quorvel::CursorCodeSessionStore
