#include "Quorvel/editor/harness/diagnostics/StoreRenderHarness.h"

#include "Quorvel/editor/store/EditorStore.h"

#include <QEvent>
#include <QGridLayout>

namespace quorvel {

StoreRenderHarness::StoreRenderHarness(EditorStore &store, QWidget *parent)
    : QWidget(parent), m_store(&store)
{
    connect(&store, &EditorStore::observedWrite, this, &StoreRenderHarness::storeWrote);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

StoreRenderHarness::~StoreRenderHarness()
{
    // The view under test goes after this, with the widget base: what it writes to the store
    // as it goes (a canvas stops playback) must not reach a harness already torn down.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    if (m_view)
        m_view->removeEventFilter(this);
}

QImage StoreRenderHarness::grabView() const
{
    return m_view ? m_view->grab().toImage() : QImage();
}

void StoreRenderHarness::mount(QWidget *view, QSize frame)
{
    m_view = view;
    view->setFixedSize(frame);
    view->installEventFilter(this);
    static_cast<QGridLayout *>(layout())->addWidget(view, 0, 0, Qt::AlignCenter);
}

void StoreRenderHarness::invalidate()
{
    m_invalidated = true;
    if (m_view)
        m_view->update();
}

void StoreRenderHarness::storeWrote(const QString &field)
{
    if (reads(field))
        invalidate();
}

bool StoreRenderHarness::eventFilter(QObject *watched, QEvent *event)
{
    // The paint itself runs after the filter; the render is recorded once it has.
    if (watched == m_view && event->type() == QEvent::Paint && m_invalidated && !m_recordQueued) {
        m_invalidated = false;
        m_recordQueued = true;
        QMetaObject::invokeMethod(this, &StoreRenderHarness::recordAfterPaint, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void StoreRenderHarness::recordAfterPaint()
{
    m_recordQueued = false;
    if (m_store)
        recordRender();
}

} // namespace quorvel
