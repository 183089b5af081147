#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// What the in-app test harness reads and presses of the track inspector on screen. One object
// outlives the inspectors: the inspector that appears last fills it with closures over its own
// live state and stamps its token; one that disappears empties it only while its token is still
// the one stamped, so a newer inspector's closures stay.
struct TrackRowInspectorTestingHook {
    std::function<QString()> currentTrackName;
    std::function<int()> currentSegmentCount;
    std::function<std::optional<double>()> currentVolume;
    std::function<void()> triggerDeleteTapped;
    std::function<void()> triggerDeleteConfirm;
    std::function<bool()> currentDeleteConfirmationPresented;
    std::function<void()> triggerRenameStart;
    std::function<void(const QString &)> setProposedName;
    std::function<void()> triggerRenameCommit;
    std::function<void()> triggerRenameCancel;
    std::function<std::optional<QString>()> currentRenameError;
    std::function<QString()> currentEditingName;
    std::function<bool()> currentIsEditingName;
    std::optional<QUuid> installationToken;

    // Empties every closure; the token stays.
    void clearClosures();
    // Empties the closures when `token` is the one that installed them.
    void uninstall(const QUuid &token);
};

} // namespace quorvel
