#pragma once

#include "shared/runtimes/UserFacingError.h"

namespace quorvel {

// Why the editor store could not start or finish an audio recording. Every case's description is
// written for users and shown unchanged.
class AudioRecordingError : public UserFacingError {
public:
    enum class Case {
        alreadyRecording,
        missingSelection,
        selectionNotAudio,
        occupiedAtPlayhead,
        yamlSyncActive,
        microphonePermissionDenied,
        recorderSetupFailed,
    };

    explicit AudioRecordingError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return true; }

    static QString descriptionOf(Case errorCase);

private:
    Case m_case;
};

} // namespace quorvel
