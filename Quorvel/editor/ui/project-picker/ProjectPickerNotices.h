#pragma once

// What the picker tells the user of its own operations: the toast at the bottom of the page (one
// at a time, shown for two seconds, fading in and out) and the last card or row action's failure,
// which the banner shows.

#include "platform/foundation/Clock.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class TaskScope;
class ToastView;

class ProjectPickerNotices {
public:
    static constexpr std::chrono::seconds toastDuration{2};

    // The toast is drawn over `page`, and the hide waits on `clock`; `render` draws the page
    // again. `tasks` and `page` outlive this object.
    ProjectPickerNotices(TaskScope &tasks, std::shared_ptr<Clock> clock, QWidget &page, std::function<void()> render);
    ProjectPickerNotices(const ProjectPickerNotices &) = delete;
    ProjectPickerNotices &operator=(const ProjectPickerNotices &) = delete;

    // ---- The toast ---------------------------------------------------------------------------
    // A newer toast replaces the shown one at once and restarts the full time.
    void presentPickerToast(const QString &message, const QString &iconSystemName);
    // Gone without waiting (the page was hidden); an older hide never hides a newer toast.
    void dismissToast();
    bool showPickerToast() const { return m_showPickerToast; }
    const std::optional<QString> &pickerToastMessage() const { return m_pickerToastMessage; }
    const std::optional<QString> &pickerToastIconSystemName() const { return m_pickerToastIconSystemName; }
    // The toast's widgets follow its state and the page's size.
    void renderToast();
    ToastView *toastView() const { return m_toast; }
    ToastView *leavingToastView() const;
    static KitTiming toastTiming() { return {KitCurve::easeInOut, 0.35}; }

    // ---- The banner's failure ------------------------------------------------------------------
    const std::optional<QString> &cardActionError() const { return m_cardActionError; }
    void setCardActionError(std::optional<QString> error) { m_cardActionError = std::move(error); }

private:
    QCoro::Task<> hideToastLater(quint64 generation);

    TaskScope &m_tasks;
    std::shared_ptr<Clock> m_clock;
    QWidget &m_page;
    std::function<void()> m_render;
    bool m_showPickerToast = false;
    std::optional<QString> m_pickerToastMessage;
    std::optional<QString> m_pickerToastIconSystemName;
    quint64 m_toastGeneration = 0;
    std::optional<QString> m_cardActionError;
    ToastView *m_toast = nullptr;
    QPointer<ToastView> m_leavingToast;
};

} // namespace quorvel
