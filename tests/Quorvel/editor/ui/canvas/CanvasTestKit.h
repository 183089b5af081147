#pragma once

#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QSize>

#include <functional>

namespace quorvel::testing {

// A player controller on a manual clock with silent audio, so that no test plays in real time.
CanvasView::ControllerFactory quietCanvasController();

// Runs the event loop until `done` holds, for at most 20 s; whether it came to hold.
bool canvasSpinUntil(const std::function<bool()> &done);

// A video segment with the identifier `id` and nothing else set.
SegmentModel frameSegment(const QString &id);

// A picture of one colour written into `dir` as `name`, and its image asset (its name for its
// content hash).
AssetModel solidPictureAsset(const ScratchDir &dir, const QString &name, QRgb colour, QSize size);

} // namespace quorvel::testing
