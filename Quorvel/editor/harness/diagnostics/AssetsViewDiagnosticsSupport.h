#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;

namespace AssetsViewDiagnosticsSupport {

// What the assets panel showed at each of its paints, read through its testing hook right after
// the paint; the lists only grow, one element per paint each. It can also grab the panel as the
// user sees it.
class AssetsViewRenderRecorder : public QObject {
    Q_OBJECT
public:
    AssetsViewRenderRecorder(AssetsView &view, const AssetsView::TestingHook &hook);

    qint64 renderCount = 0;
    QList<QList<QUuid>> visibleAssetKeyBatches;
    QList<QStringList> visibleAssetNameBatches;
    QList<int> visibleCounts;
    // The upload state each visible tile drew (uploading, success, failure, or none), in the order
    // of visibleAssetKeyBatches.
    QList<QList<std::optional<UploadUIStatusModel>>> failureStatuses;
    QList<bool> canImportAssetsBatches;

    // The panel drawn now, at its own size.
    QImage grab() const;
    // The same, written as a PNG file; answers whether the file was written.
    bool writePNG(const QString &path) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void record();

    QPointer<AssetsView> m_view;
    const AssetsView::TestingHook &m_hook;
    bool m_recordAfterPaint = false;
};

// The assets panel hosted in a real window of its own for as long as the harness lives, over
// the store and view model the suite gives; the testing hook is the one the panel fills.
class HostedAssetsViewHarness {
public:
    HostedAssetsViewHarness(EditorStore &store, std::shared_ptr<ProjectViewModel> viewModel, QSize size = {420, 520});
    ~HostedAssetsViewHarness();

    AssetsView::TestingHook testingHook;
    AssetsView &view() const { return *m_view; }
    QWidget &window() const { return *m_window; }
    AssetsViewRenderRecorder &recorder() const { return *m_recorder; }

    // Checks `condition` every few milliseconds until it holds; answers false after `timeoutMs`.
    static QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs = 10'000);

private:
    std::unique_ptr<QWidget> m_window;
    AssetsView *m_view = nullptr; // owned by the window
    std::unique_ptr<AssetsViewRenderRecorder> m_recorder;
};

// The last project handed to a save, with the count of saves: the view model's save in memory.
class SavedProjectCapture {
public:
    std::optional<Project> savedProject;
    int count = 0;
    ProjectViewModel::ProjectSaver saver();
};

} // namespace AssetsViewDiagnosticsSupport

} // namespace quorvel
