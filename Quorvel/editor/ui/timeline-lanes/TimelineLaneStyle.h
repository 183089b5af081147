#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace quorvel {

// What a track's sidebar control shows.
enum class TrackSidebarControlState { visible, hidden, audible, muted };

// The lanes' style sheet: colours, row spacing and the sidebar control for the current look. The
// look is read from the settings (the store's one rule) once per layout pass and held while the
// pass runs, so a change of the setting shows at the next pass.
namespace TimelineLaneStyle {

// The magnetic timeline's look, or the classic one.
bool isMagneticTimelineReskinEnabled();

// While one lives (on the main thread), the look is read once and every style call answers from
// that reading; scopes nest.
class LookScope {
public:
    LookScope();
    ~LookScope();
    LookScope(const LookScope &) = delete;
    LookScope &operator=(const LookScope &) = delete;
};

double trackRowSpacing();
QColor selectedTrackContainerColor();
QColor trackContainerColor();
QColor selectedLaneColor();
QColor laneColor();
QColor trackBackgroundColor();
QColor selectedTrackBackgroundColor();
QColor whiteOverlayColor(double reskinAlpha, double classicAlpha);
// The fill of a clip of the given type (exact match of the seven kinds, else grey).
QColor segmentColor(const QString &type);
// A colour toned down for the magnetic timeline, with a new alpha.
QColor mutedSegmentColor(const QColor &base, double alpha);
QColor segmentSelectionColor();
std::optional<TrackSidebarControlState> sidebarControlState(const TimelineTrackSnapshot &track);
// The control on the type label's line of a sidebar of the given bounds.
QRectF sidebarControlFrame(const QRectF &sidebarBounds);
// For each clip with a transition: whether its badge shows the error style.
QHash<QUuid, bool> transitionErrorFlags(const TimelineTrackSnapshot &track);

} // namespace TimelineLaneStyle

} // namespace quorvel
