#pragma once

class QWidget;

namespace quorvel {

// Moves a window about to open into the middle of its screen's free area (the primary screen's
// while it has none), the place a newly opened panel takes.
void centreOnScreen(QWidget &window);

} // namespace quorvel
