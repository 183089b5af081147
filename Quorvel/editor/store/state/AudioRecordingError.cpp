/*
 * Turns each reason a recording can fail into the text shown to the user, which the constructor
 * hands to the base class.
 */
#include "Quorvel/editor/store/state/AudioRecordingError.h"

namespace quorvel {

// The base is built before m_case exists, so the text comes from a static function given the
// argument rather than the member.
AudioRecordingError::AudioRecordingError(Case errorCase) : UserFacingError(descriptionOf(errorCase)), m_case(errorCase) {}

QString AudioRecordingError::descriptionOf(Case errorCase)
{
    switch (errorCase) {
    case Case::alreadyRecording:
        return QStringLiteral("Audio recording is already in progress.");
    case Case::missingSelection:
        return QStringLiteral("Select an audio track in the inspector before recording.");
    case Case::selectionNotAudio:
        return QStringLiteral("The selected item is not an audio track. Choose an audio track and try again.");
    case Case::occupiedAtPlayhead:
        return QStringLiteral("Move the playhead to an empty portion of the track before recording.");
    case Case::yamlSyncActive:
        return QStringLiteral("Please wait for timeline sync to finish before starting a recording.");
    case Case::microphonePermissionDenied:
        return QStringLiteral("Quorvel needs microphone access. Open System Settings > Privacy & Security > "
                              "Microphone and enable Quorvel. If it's already on, toggle it OFF then back ON to refresh.");
    case Case::recorderSetupFailed:
        return QStringLiteral("Failed to configure the microphone. Try again or check your audio settings.");
    }
    // Each named case returns above; only a value outside the enumeration gets here, and it yields
    // a null string.
    return {};
}

} // namespace quorvel
