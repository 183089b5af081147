#pragma once

// Where the panel's popovers stand beside the control that opens them. The panel docks at the
// screen's right edge and its composer sits at the screen's bottom, so a popover keeps to the
// screen the way the platform's popovers do: it flips to the other side of its control when its
// own side has no room, and moves along that side to stay on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace quorvel {

// The side of its control a popover prefers: below it (leading edges aligned), or beside its
// trailing edge (top edges aligned).
enum class FCPPopoverEdge { below, trailing };

// The top-left corner, in screen coordinates, of a popover of `size` for a control at `anchor`
// on a screen whose usable area is `screen` (empty: no screen known, the preferred side as is).
QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &screen, FCPPopoverEdge edge, int gap = 4);

// Moves the frameless top-level `popover`, at its current size, beside `anchor` on the anchor's screen.
void placePopover(QWidget *popover, const QWidget *anchor, FCPPopoverEdge edge);

} // namespace quorvel
