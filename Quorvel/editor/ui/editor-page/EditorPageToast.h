#pragma once

// The editor page's one toast, centred 16 points below the top of the page's content (over its
// toolbar row): a newer message replaces it at once and gets its whole duration; with a duration
// of 0 or less it stays until replaced or cleared. It comes down from above that top while it fades in and
// leaves the same way; a replacement takes the place at once. While the store applies the project YAML it shows a spinner. It also
// shows what the store asks for (the timeline's toast request) and clears the request it showed.

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "shared/ui-kit/KitAnimation.h"

#include <functional>

class QWidget;

namespace quorvel {

class EditorStore;
class ToastView;

class EditorPageToast : public QObject {
    Q_OBJECT
public:
    // `page` (the toast's parent) and `store` outlive the toast; `content` gives where the content
    // the toast hangs from lies now; `onPlaced` runs after every placement.
    EditorPageToast(QWidget &page, EditorStore &store, std::function<QRect()> content, std::function<void()> onPlaced);
    ~EditorPageToast() override;

    void present(const QString &message, double autoHideAfter);
    void clear();
    // Follows the store's toast request: shows it and, a turn later, clears it unless a newer one came.
    void showStoreRequest();
    // Puts the toast where the content now lies.
    void place();

    // The platform's default ease-in-out, both ways.
    static KitTiming transitionTiming() { return {KitCurve::easeInOut, 0.35}; }

    bool isShown() const { return m_shown; }
    const QString &message() const { return m_message; }
    // The toast on screen; one that is leaving is no longer it.
    ToastView *view() const { return m_view; }
    ToastView *leavingView() const { return m_leaving; }

private:
    QCoro::Task<> runHide(quint64 generation, double seconds);
    ToastView *makeView();
    void leave();
    // Where `view` stands at its presence: on its place when whole, just above the content's top when gone.
    void position(ToastView *view) const;

    QWidget &m_page;
    EditorStore &m_store;
    std::function<QRect()> m_content;
    std::function<void()> m_onPlaced;
    bool m_shown = false;
    QString m_message;
    quint64 m_generation = 0;
    ToastView *m_view = nullptr;
    QPointer<ToastView> m_leaving;
    TaskScope m_tasks{QStringLiteral("EditorPageToast")}; // last: its children read everything above
};

} // namespace quorvel
