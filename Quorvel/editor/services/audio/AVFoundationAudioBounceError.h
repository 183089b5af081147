#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// Why an offline bounce produced no file. Callers tell `noAudioTracks` apart from the rest: a
// timeline without sound is an export without audio, not a failure.
class AVFoundationAudioBounceError : public QuorvelError {
public:
    enum class Case { engineSetupFailed, renderingFailed, conversionFailed, noAudioTracks };

    static AVFoundationAudioBounceError engineSetupFailed(const QString &detail);
    static AVFoundationAudioBounceError renderingFailed(const QString &detail);
    // The conversion's own error, as its description.
    static AVFoundationAudioBounceError conversionFailed(const QString &errorDescription);
    static AVFoundationAudioBounceError noAudioTracks();

    Case errorCase() const { return m_case; }
    const QString &detail() const { return m_detail; }
    // "AVAudioEngine setup failed: ...", "AVAudioEngine offline rendering failed: ...", "PCM to
    // M4A conversion failed: ...", "No audio tracks found in timeline".
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    AVFoundationAudioBounceError(Case errorCase, QString detail);

    Case m_case;
    QString m_detail;
    QByteArray m_what;
};

} // namespace quorvel
