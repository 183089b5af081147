#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "platform/foundation/Sleep.h"
#include "shared/ui-kit/SpinnerView.h"

#include <QTimer>
#include <QWidget>

#include <chrono>

namespace quorvel {

EditorPageToast::EditorPageToast(QWidget &page, EditorStore &store, std::function<QRect()> mainArea,
                                 std::function<void()> onPlaced)
    : m_page(page), m_store(store), m_mainArea(std::move(mainArea)), m_onPlaced(std::move(onPlaced))
{
}

EditorPageToast::~EditorPageToast() = default;

void EditorPageToast::present(const QString &message, double autoHideAfter)
{
    const quint64 generation = ++m_generation; // the pending hide no longer counts
    m_message = message;
    m_shown = true;
    place();
    if (autoHideAfter > 0)
        m_tasks.start([this, generation, autoHideAfter] { return runHide(generation, autoHideAfter); });
}

QCoro::Task<> EditorPageToast::runHide(quint64 generation, double seconds)
{
    const auto delay = std::chrono::nanoseconds(qint64(seconds * 1e9));
    QCoro::Task<> waiting = sleep(delay, m_tasks.token());
    co_await std::move(waiting);
    if (generation != m_generation)
        co_return;
    m_shown = false;
    place();
}

void EditorPageToast::clear()
{
    ++m_generation;
    m_shown = false;
    m_message.clear();
    place();
}

void EditorPageToast::showStoreRequest()
{
    const std::optional<TimelineToastRequest> &request = m_store.timelineToastRequest();
    if (!request)
        return;
    present(request->message, request->autoHideAfter);
    QTimer::singleShot(0, this, [this, id = request->id] {
        if (m_store.timelineToastRequest() && m_store.timelineToastRequest()->id == id)
            m_store.clearTimelineToast();
    });
}

void EditorPageToast::place()
{
    if (m_view && (!m_shown || m_view->message() != m_message)) {
        delete m_view;
        m_view = nullptr;
    }
    if (m_shown && !m_view) {
        QWidget *spinner = nullptr;
        if (m_store.isApplyingYAML()) {
            spinner = new SpinnerView(13);
            spinner->setObjectName(QStringLiteral("EditorToastProgress"));
        }
        m_view = new ToastView(m_message, QString(), spinner, &m_page);
        m_view->setObjectName(QStringLiteral("EditorToast"));
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_view->setPresence(1);
        m_view->show();
    }
    if (m_view) {
        const QSize size = m_view->sizeHint().boundedTo(m_page.size());
        const int top = m_mainArea().top() + 16;
        m_view->setGeometry((m_page.width() - size.width()) / 2, top, size.width(), size.height());
        m_view->raise();
    }
    if (m_onPlaced)
        m_onPlaced();
}

} // namespace quorvel
