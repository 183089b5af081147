/*
 * Builds the readable text of a provisioning error by putting a fixed prefix for its case before
 * the message, and keeps a UTF-8 copy for what().
 */
#include "shared/runtimes/UserOnboardingError.h"

namespace quorvel {

namespace {

// The switch has no default, so compilers can warn about an unhandled new case; the empty return
// serves only values outside the enumeration.
QString prefixOf(UserOnboardingError::Case errorCase)
{
    using Case = UserOnboardingError::Case;
    switch (errorCase) {
    case Case::nodeExtractionFailed:
        return QStringLiteral("Node.js extraction failed: ");
    case Case::ffmpegExtractionFailed:
        return QStringLiteral("FFmpeg extraction failed: ");
    case Case::ffprobeExtractionFailed:
        return QStringLiteral("FFprobe extraction failed: ");
    case Case::lakectlExtractionFailed:
        return QStringLiteral("lakectl extraction failed: ");
    case Case::pythonExtractionFailed:
        return QStringLiteral("Python runtime extraction failed: ");
    case Case::pythonVenvCreationFailed:
        return QStringLiteral("Python venv creation failed: ");
    case Case::openCodeInstallFailed:
        return QStringLiteral("OpenCode installation failed: ");
    case Case::cursorAgentInstallFailed:
        return QStringLiteral("Cursor Agent installation failed: ");
    case Case::bundleResourceNotFound:
        return QStringLiteral("Required resource not found in app bundle: ");
    }
    return {};
}

} // namespace

// description() reads m_case and m_message during initialization, so both must stay declared
// before m_utf8. The stored bytes keep the pointer from what() valid for the object's lifetime.
UserOnboardingError::UserOnboardingError(Case errorCase, const QString &message)
    : m_case(errorCase), m_message(message), m_utf8(description().toUtf8())
{
}

QString UserOnboardingError::description() const
{
    return prefixOf(m_case) + m_message;
}

} // namespace quorvel
