/*
 * Keeps the state of one short message and turns it into widgets over the page. presentPickerToast
 * stores the message, calls the render callback and starts a timed hide; that hide or dismissToast
 * clears the state again. Widgets are created, swapped and placed in renderToast alone, so a state
 * change shows only once it runs. A generation number, raised by present and dismiss, ties a
 * waiting hide to its own message.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"

#include "Quorvel/editor/ui/chrome/ToastView.h"

#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

ProjectPickerNotices::ProjectPickerNotices(TaskScope &tasks, std::shared_ptr<Clock> clock, QWidget &page,
                                           std::function<void()> render)
    : m_tasks(tasks), m_clock(std::move(clock)), m_page(page), m_render(std::move(render))
{
}

void ProjectPickerNotices::presentPickerToast(const QString &message, const QString &iconSystemName)
{
    const quint64 generation = ++m_toastGeneration;
    m_pickerToastMessage = message;
    m_pickerToastIconSystemName = iconSystemName;
    m_showPickerToast = true;
    m_render();
    m_tasks.start([this, generation] { return hideToastLater(generation); });
}

QCoro::Task<> ProjectPickerNotices::hideToastLater(quint64 generation)
{
    QCoro::Task<> waiting = sleep(toastDuration, m_tasks.token(), m_clock);
    co_await std::move(waiting);
    // With message A at 0 s (generation 1) and B at 1 s (generation 2), A's hide wakes at 2 s,
    // finds 1 against 2 and returns, so B stays until 3 s.
    if (m_tasks.token().isCancelled() || generation != m_toastGeneration)
        co_return;
    m_showPickerToast = false;
    m_pickerToastMessage.reset();
    m_pickerToastIconSystemName.reset();
    m_render();
}

void ProjectPickerNotices::dismissToast()
{
    ++m_toastGeneration;
    m_showPickerToast = false;
    m_pickerToastMessage.reset();
    m_pickerToastIconSystemName.reset();
}

ToastView *ProjectPickerNotices::leavingToastView() const { return m_leavingToast; }

// The toast fades in and out with the platform's default ease-in-out; a newer message takes the
// place at once. A fading toast keeps the text it had.
void ProjectPickerNotices::renderToast()
{
    const bool toastShown = m_showPickerToast && m_pickerToastMessage;
    // Must be read before the old widget is deleted below: a swap appears at full presence, a
    // first appearance fades in.
    const bool replacing = m_toast && toastShown;
    if (m_toast && !toastShown) {
        delete m_leavingToast.data();
        m_leavingToast = std::exchange(m_toast, nullptr);
        // The callback holds a QPointer copy, since a newer toast may delete this widget before
        // its fade ends.
        m_leavingToast->animatePresence(false, toastTiming(), [leaving = m_leavingToast] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    if (m_toast && m_toast->message() != *m_pickerToastMessage)
        delete std::exchange(m_toast, nullptr);
    if (toastShown && !m_toast) {
        delete m_leavingToast.data();
        m_toast = new ToastView(*m_pickerToastMessage, m_pickerToastIconSystemName, nullptr, &m_page);
        m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_toast->setPresence(replacing ? 1 : 0);
        if (!replacing)
            m_toast->animatePresence(true, toastTiming());
        m_toast->show();
    }
    for (ToastView *toast : {m_toast, m_leavingToast.data()}) {
        if (!toast)
            continue;
        // The bubble itself, not its shadow's room, stands 24 above the page's bottom.
        const QSize size = toast->sizeHint().boundedTo(QSize(m_page.width() - 48, 200));
        // For a page 800 high, a toast 60 high and 20 of shadow room, y is 800 - 24 - 60 + 20 =
        // 736: the widget ends at 796, its bubble at 776.
        const int roomBelowBubble = ToastView::shadowRoom().bottom();
        toast->setGeometry((m_page.width() - size.width()) / 2, m_page.height() - 24 - size.height() + roomBelowBubble,
                           size.width(), size.height());
        toast->raise();
    }
}

} // namespace quorvel
