/*
 * Keeps one toast widget in step with three pieces of state: the shown flag, the message and a
 * generation number. Presenting, clearing and the timed hide change that state and then call
 * place(), which makes, replaces or retires the widget to match. A retired toast lives on as the
 * leaving view until its fade ends, while the current view is null or already a newer toast. Code
 * that changes the flag or the message must call place() afterwards, or the screen keeps the old
 * state.
 */
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "platform/foundation/Sleep.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <utility>

namespace quorvel {

EditorPageToast::EditorPageToast(QWidget &page, EditorStore &store, std::function<QRect()> content,
                                 std::function<void()> onPlaced)
    : m_page(page), m_store(store), m_content(std::move(content)), m_onPlaced(std::move(onPlaced))
{
}

EditorPageToast::~EditorPageToast() = default;

void EditorPageToast::present(const QString &message, double autoHideAfter)
{
    // If message A takes generation 1 and B then takes 2, A's hide wakes with 1, finds 2 and
    // leaves B on screen.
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
    const std::optional<TimelineToastRequest> &request = m_store.toasts().request();
    if (!request)
        return;
    present(request->message, request->autoHideAfter);
    // The id is copied because the request may be replaced or gone by the time the callback runs.
    QTimer::singleShot(0, this, [this, id = request->id] {
        if (m_store.toasts().request() && m_store.toasts().request()->id == id)
            m_store.toasts().clear();
    });
}

ToastView *EditorPageToast::makeView()
{
    QWidget *spinner = nullptr;
    if (m_store.isApplyingYAML()) {
        spinner = new SpinnerView(13, SystemColors::secondaryText()); // the platform indicator's grey
        spinner->setObjectName(QStringLiteral("EditorToastProgress"));
    }
    auto *view = new ToastView(m_message, QString(), spinner, &m_page);
    view->setObjectName(QStringLiteral("EditorToast"));
    // Clicks go through to the controls the toast covers.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(view, &ToastView::presenceStepped, this, [this, view] { position(view); });
    return view;
}

void EditorPageToast::leave()
{
    delete m_leaving.data();
    // Emptying m_view here lets place() make a new toast without touching the one that is fading
    // out.
    m_leaving = std::exchange(m_view, nullptr);
    m_leaving->setObjectName(QStringLiteral("EditorToastLeaving"));
    // The guarded pointer matters because a newer toast may delete the leaving view before its
    // animation ends.
    m_leaving->animatePresence(false, transitionTiming(), [leaving = m_leaving] {
        if (leaving)
            leaving->deleteLater();
    });
}

void EditorPageToast::position(ToastView *view) const
{
    // The bubble itself stands 16 below the content's top; the widget's shadow room lies round it.
    const QMargins room = ToastView::shadowRoom();
    const QSize size = view->sizeHint().boundedTo(m_page.size());
    const int top = m_content().top() + 16 - room.top();
    // Hidden, it waits just out of sight above the top, its padding and bubble moved up.
    const int bubbleHeight = size.height() - room.top() - room.bottom();
    // For a bubble 30 high, presence 0 moves it up by 46, so its bottom edge meets the content's
    // top; presence 0.5 moves it up by 23.
    const double away = (1 - view->presence()) * (16 + bubbleHeight);
    view->setGeometry((m_page.width() - size.width()) / 2, top - int(std::lround(away)), size.width(), size.height());
}

void EditorPageToast::place()
{
    // Read before the steps below empty m_view, since afterwards a replacement would look like a
    // first showing and animate in.
    const bool replacing = m_view && m_shown;
    if (m_view && !m_shown)
        leave();
    // The same message keeps its widget, so presenting it again only renews the duration.
    if (m_view && m_view->message() != m_message) {
        delete m_view; // a newer message takes the place at once
        m_view = nullptr;
    }
    if (m_shown && !m_view) {
        delete m_leaving.data();
        m_view = makeView();
        m_view->setPresence(replacing ? 1 : 0);
        if (!replacing)
            m_view->animatePresence(true, transitionTiming());
        m_view->show();
    }
    for (ToastView *view : {m_view, m_leaving.data()}) {
        if (view) {
            position(view);
            view->raise();
        }
    }
    if (m_onPlaced)
        m_onPlaced();
}

} // namespace quorvel
