#pragma once

#include "Quorvel/editor/harness/diagnostics/StoreRenderHarness.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QList>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace quorvel {

class CanvasView;

namespace CanvasProjectSwitchDiagnosticsTests {

// What the canvas harness read at each render; the lists only grow, one element per render each.
class CanvasRenderRecorder {
public:
    qint64 renderCount = 0;
    QList<std::optional<QUuid>> currentProjectIDs;
    QList<qsizetype> trackCounts;
    QList<qsizetype> assetCounts;
    QList<double> playheads;
    QList<EditorStore::CanvasMode> canvasModes;
};

// The editing canvas over the store, framed 1200 × 900 and centred, recording the open project,
// the number of tracks and assets, the canvas mode and the playhead at every render.
class CanvasRenderHarness : public StoreRenderHarness {
    Q_OBJECT
public:
    static constexpr QSize canvasFrame{1200, 900};

    CanvasRenderHarness(EditorStore &store, CanvasRenderRecorder &recorder, QSizeF draftSize, QWidget *parent = nullptr);

    CanvasRenderRecorder &recorder;
    const QSizeF draftSize;
    CanvasView &canvas() const { return *m_canvas; }

protected:
    bool reads(const QString &field) const override;
    void recordRender() override;

private:
    CanvasView *m_canvas = nullptr; // owned by the harness
};

using HostedCanvasHarness = HostedRenderHarness<CanvasRenderHarness>;

} // namespace CanvasProjectSwitchDiagnosticsTests

} // namespace quorvel
