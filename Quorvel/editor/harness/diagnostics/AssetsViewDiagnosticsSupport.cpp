/*
 * Hosts the assets panel in a window and logs what it shows once it has painted. An
 * application-wide event filter notices paints of the panel and its children and queues record(),
 * which reads the testing hook and the tiles and adds one element to each list. The harness makes
 * the panel before the recorder and destroys them in the opposite order.
 */
#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"

#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "shared/config/SelfTestExpect.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace quorvel::AssetsViewDiagnosticsSupport {

AssetsViewRenderRecorder::AssetsViewRenderRecorder(AssetsView &view, const AssetsView::TestingHook &hook)
    : m_view(&view), m_hook(hook)
{
    // A tile that changes repaints itself alone, so the paints of the panel's children count too.
    QCoreApplication::instance()->installEventFilter(this);
}

bool AssetsViewRenderRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // The paint itself runs after the filter; the render is recorded once it has, when the
    // next event reaches the panel or the event loop turns.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    // Paints that arrive while a record is queued are merged into it: if the panel and three tiles
    // paint in one pass, four events raise renderCount by 1.
    if (event->type() == QEvent::Paint && !m_recordAfterPaint && m_view && widget
        && (widget == m_view || m_view->isAncestorOf(widget))) {
        m_recordAfterPaint = true;
        QMetaObject::invokeMethod(this, &AssetsViewRenderRecorder::record, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void AssetsViewRenderRecorder::record()
{
    // Cleared before the early return, or one skipped record would block all later ones.
    m_recordAfterPaint = false;
    // The pointer turns null when the panel is destroyed, which can happen between the paint and
    // this queued call.
    if (!m_view || !m_hook.currentVisibleAssetKeys)
        return;
    ++renderCount;
    const QList<QUuid> visibleKeys = m_hook.currentVisibleAssetKeys();
    visibleAssetKeyBatches.append(visibleKeys);
    visibleAssetNameBatches.append(m_hook.currentVisibleAssetNames());
    visibleCounts.append(m_hook.currentVisibleAssetCount());
    QList<std::optional<UploadUIStatusModel>> statuses;
    for (const QUuid &key : visibleKeys) {
        const AssetGridItemView *tile = m_view->tile(key);
        // A key without a tile still adds an empty status, so the statuses line up with
        // visibleKeys index by index.
        statuses.append(tile ? tile->snapshot().uploadStatus : std::nullopt);
    }
    failureStatuses.append(statuses);
    canImportAssetsBatches.append(m_hook.currentImportEnabled());
}

QImage AssetsViewRenderRecorder::grab() const
{
    // Grabbing draws the panel through paint events, so it can itself lead to one more recorded
    // render.
    return m_view ? m_view->grab().toImage() : QImage();
}

bool AssetsViewRenderRecorder::writePNG(const QString &path) const
{
    const QImage image = grab();
    // With the panel gone the image is null, and the answer is false without touching the path.
    return !image.isNull() && image.save(path, "PNG");
}

HostedAssetsViewHarness::HostedAssetsViewHarness(EditorStore &store, std::shared_ptr<ProjectViewModel> viewModel,
                                                 QSize size)
    : m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(QStringLiteral("Assets"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AssetsView(store, std::move(viewModel), &testingHook);
    layout->addWidget(m_view);
    // Made before show(), so that the window's first paint is recorded too.
    m_recorder = std::make_unique<AssetsViewRenderRecorder>(*m_view, testingHook);
    m_window->resize(size);
    m_window->show();
}

HostedAssetsViewHarness::~HostedAssetsViewHarness()
{
    // The recorder reads the hook the panel clears as it goes.
    m_recorder.reset();
    m_window.reset();
}

QCoro::Task<bool> HostedAssetsViewHarness::waitUntil(std::function<bool()> condition, int timeoutMs)
{
    return SelfTestExpect::waitUntil(std::move(condition), timeoutMs);
}

ProjectViewModel::ProjectSaver SavedProjectCapture::saver()
{
    // The saver holds a pointer to this capture, which must outlive it. The project comes back
    // unchanged as the saved one; after two saves count is 2 and savedProject is the second.
    return [this](Project project, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
        ++count;
        savedProject = project;
        co_return project;
    };
}

} // namespace quorvel::AssetsViewDiagnosticsSupport
