#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace quorvel {

// The open editor's local API as a command-line tool reaches it: the address and secret from
// QUORVEL_LOCAL_API and QUORVEL_LOCAL_SECRET, else "local_api.json" in the support folder; only
// a loopback http address is used, so the secret never leaves the machine. Requests block until
// the editor answers or goes, and read an answer up to maxAnswerBytes().
class EditorAPIClient {
public:
    struct Answer {
        int status = 0;
        nlohmann::json body; // the answer's JSON object; an object with "error" for anything else
    };

    // The editor named by the environment or the support folder; none when neither names one.
    static std::optional<EditorAPIClient> locate(const QProcessEnvironment &environment, const QString &supportFolder);

    // An answer larger than maxAnswerBytes(), left unread.
    struct AnswerTooLarge {
        QString message;
    };

    // POSTs a JSON body and waits for the answer however long the editor takes (a merge of a
    // large project, a busy machine); none when the editor cannot be reached, hung up or gave no
    // readable HTTP answer. Throws AnswerTooLarge.
    std::optional<Answer> post(const QString &route, const nlohmann::json &body, const QString &session) const;

    quint16 port() const { return m_port; }

    // An answer carries up to two whole drafts (a conflict's base and current YAML), each as large
    // as this machine reads of one document: what would take more is refused rather than held.
    static qint64 maxAnswerBytes();

private:
    EditorAPIClient(QString host, quint16 port, QString basePath, QString secret);

    QString m_host;
    quint16 m_port = 0;
    QString m_basePath;
    QString m_secret;
};

} // namespace quorvel
