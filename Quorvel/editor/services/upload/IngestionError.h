#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace quorvel {

// The errors of asset import, also raised by the asset lifecycle and the upload pipeline. The
// description is the one line shown to users.
class IngestionError : public QuorvelError {
public:
    enum class Case {
        fileNotFound,
        copyFailed,
        metadataExtractionFailed,
        uploadFailed,
        preprocessingFailed,
        invalidProjectId,
        uploadServiceUnavailable,
        preprocessingServiceUnavailable,
        stageMadeNoProgress,
        filesRefused,
    };
    static IngestionError fileNotFound(const QString &path);
    static IngestionError copyFailed(const QString &source, const QString &destination, const QString &reason);
    static IngestionError metadataExtractionFailed(const QString &file, const QString &reason);
    static IngestionError uploadFailed(const QString &reason);
    static IngestionError preprocessingFailed(const QString &reason);
    static IngestionError invalidProjectId();
    static IngestionError uploadServiceUnavailable();
    static IngestionError preprocessingServiceUnavailable();
    // A stage handed the asset back at the stage it started from (`stage`: "upload" ...).
    static IngestionError stageMadeNoProgress(const QString &stage);
    // The files of a batch that were not imported, one line each with its reason
    // ("Unsupported file type: clip.webm").
    static IngestionError filesRefused(const QStringList &refusals);

    Case errorCase() const { return m_case; }
    const QString &description() const { return m_description; }
    // The reason a copy failed, as given; empty for the other cases.
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    IngestionError(Case errorCase, QString description);
    Case m_case;
    QString m_description;
    QString m_reason;
    QByteArray m_what;
};

} // namespace quorvel
