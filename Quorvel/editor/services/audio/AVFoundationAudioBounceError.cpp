/*
 * Pairs the reason a bounce failed with a detail text, through named factories around a private
 * constructor, and forms the message for both once, when the error is made.
 */
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceError.h"

namespace quorvel {

AVFoundationAudioBounceError::AVFoundationAudioBounceError(Case errorCase, QString detail)
    : m_case(errorCase), m_detail(std::move(detail))
{
    // Kept as a member because what() returns a pointer into these bytes. description() reads the
    // case and the detail, which the initializer list has set by now.
    m_what = description().toUtf8();
}

AVFoundationAudioBounceError AVFoundationAudioBounceError::engineSetupFailed(const QString &detail)
{
    return {Case::engineSetupFailed, detail};
}

AVFoundationAudioBounceError AVFoundationAudioBounceError::renderingFailed(const QString &detail)
{
    return {Case::renderingFailed, detail};
}

AVFoundationAudioBounceError AVFoundationAudioBounceError::conversionFailed(const QString &errorDescription)
{
    return {Case::conversionFailed, errorDescription};
}

AVFoundationAudioBounceError AVFoundationAudioBounceError::noAudioTracks()
{
    return {Case::noAudioTracks, {}};
}

QString AVFoundationAudioBounceError::description() const
{
    switch (m_case) {
    case Case::engineSetupFailed:
        return QStringLiteral("AVAudioEngine setup failed: ") + m_detail;
    case Case::renderingFailed:
        return QStringLiteral("AVAudioEngine offline rendering failed: ") + m_detail;
    case Case::conversionFailed:
        return QStringLiteral("PCM to M4A conversion failed: ") + m_detail;
    case Case::noAudioTracks:
        return QStringLiteral("No audio tracks found in timeline");
    }
    // Reached only by a value outside the four cases; a new case needs its own text above.
    return {};
}

} // namespace quorvel
