/*
 * Mounts the editing canvas at a fixed frame and logs a set of store values at each recorded
 * render. The values are read from the store itself, not from the canvas widget.
 */
#include "Quorvel/editor/harness/diagnostics/CanvasDiagnosticsSupport.h"

#include "Quorvel/editor/ui/canvas/CanvasView.h"

namespace quorvel::CanvasProjectSwitchDiagnosticsTests {

CanvasRenderHarness::CanvasRenderHarness(EditorStore &store, CanvasRenderRecorder &recorder, QSizeF draftSize,
                                         QWidget *parent)
    : StoreRenderHarness(store, parent), recorder(recorder), draftSize(draftSize)
{
    // The default player controller; the view keeps no caption videos of its own.
    m_canvas = new CanvasView(store, draftSize);
    // The frame is canvasFrame whatever the draft size, which goes to the view alone.
    mount(m_canvas, canvasFrame);
}

// These fields cover what recordRender logs; a new value there needs its field here as well.
bool CanvasRenderHarness::reads(const QString &field) const
{
    // The asset list is read again whenever its invalidation token moves.
    return field == QLatin1String("currentProject") || field == QLatin1String("tracks")
           || field == QLatin1String("_assetInvalidationToken") || field == QLatin1String("canvasMode")
           || field == QLatin1String("playhead");
}

void CanvasRenderHarness::recordRender()
{
    const EditorStore &editor = store();
    ++recorder.renderCount;
    // With no project open an empty value is added, so this list keeps step with the others: from
    // an empty recorder, three renders leave three elements in each.
    recorder.currentProjectIDs.append(editor.project().currentProject() ? std::optional<QUuid>(editor.project().currentProject()->id)
                                                              : std::nullopt);
    recorder.trackCounts.append(editor.tracks().size());
    recorder.assetCounts.append(editor.assetList().assets().size());
    recorder.canvasModes.append(editor.canvasMode());
    recorder.playheads.append(editor.playhead());
}

} // namespace quorvel::CanvasProjectSwitchDiagnosticsTests
