#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// The error of runtime provisioning: a case and its message, shown after the case's prefix.
class UserOnboardingError : public QuorvelError {
public:
    enum class Case {
        nodeExtractionFailed,
        ffmpegExtractionFailed,
        ffprobeExtractionFailed,
        lakectlExtractionFailed,
        pythonExtractionFailed,
        pythonVenvCreationFailed,
        openCodeInstallFailed,
        cursorAgentInstallFailed,
        bundleResourceNotFound,
    };

    UserOnboardingError(Case errorCase, const QString &message);
    Case errorCase() const { return m_case; }
    QString message() const { return m_message; }
    // "Cursor Agent installation failed: " + the message, and so on per case.
    QString description() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Case m_case;
    QString m_message;
    QByteArray m_utf8;
};

} // namespace quorvel
