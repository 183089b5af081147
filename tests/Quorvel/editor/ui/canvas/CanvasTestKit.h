#pragma once

#include "Quorvel/editor/ui/canvas/CanvasView.h"

#include <functional>

namespace quorvel::testing {

// A player controller on a manual clock with silent audio, so that no test plays in real time.
CanvasView::ControllerFactory quietCanvasController();

// Runs the event loop until `done` holds, for at most 20 s; whether it came to hold.
bool canvasSpinUntil(const std::function<bool()> &done);

} // namespace quorvel::testing
