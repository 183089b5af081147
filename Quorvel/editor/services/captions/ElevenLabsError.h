#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// Every failure of the speech-to-text client, with its user-facing text as description() and what().
class ElevenLabsError : public QuorvelError {
public:
    enum class Case { requestFailed, transcriptionFailed, jobFailed, invalidURL, invalidResponse, missingUserId };

    // The underlying error is kept as its description.
    static ElevenLabsError requestFailed(const QString &underlying);
    static ElevenLabsError transcriptionFailed(const QString &message);
    static ElevenLabsError jobFailed(const QString &message);
    static ElevenLabsError invalidURL();
    static ElevenLabsError invalidResponse();
    static ElevenLabsError missingUserId();

    Case errorCase() const { return m_case; }
    // The message of transcriptionFailed and jobFailed, the underlying description of requestFailed.
    const QString &message() const { return m_message; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ElevenLabsError(Case errorCase, QString message);

    Case m_case;
    QString m_message;
    QByteArray m_what;
};

} // namespace quorvel
