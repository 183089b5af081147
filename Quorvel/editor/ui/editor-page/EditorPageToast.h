#pragma once

// The editor page's one toast, centred 16 points below the top of the page's main area: a newer
// message replaces it at once and gets its whole duration; with a duration of 0 or less it stays
// until replaced or cleared. While the store applies the project YAML it shows a spinner. It also
// shows what the store asks for (the timeline's toast request) and clears the request it showed.

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

class EditorStore;
class ToastView;

class EditorPageToast : public QObject {
    Q_OBJECT
public:
    // `page` (the toast's parent) and `store` outlive the toast; `mainArea` gives where the page's
    // main area lies now; `onPlaced` runs after every placement.
    EditorPageToast(QWidget &page, EditorStore &store, std::function<QRect()> mainArea, std::function<void()> onPlaced);
    ~EditorPageToast() override;

    void present(const QString &message, double autoHideAfter);
    void clear();
    // Follows the store's toast request: shows it and, a turn later, clears it unless a newer one came.
    void showStoreRequest();
    // Puts the toast where the page's main area now lies.
    void place();

    bool isShown() const { return m_shown; }
    const QString &message() const { return m_message; }
    ToastView *view() const { return m_view; }

private:
    QCoro::Task<> runHide(quint64 generation, double seconds);

    QWidget &m_page;
    EditorStore &m_store;
    std::function<QRect()> m_mainArea;
    std::function<void()> m_onPlaced;
    bool m_shown = false;
    QString m_message;
    quint64 m_generation = 0;
    ToastView *m_view = nullptr;
    TaskScope m_tasks{QStringLiteral("EditorPageToast")}; // last: its children read everything above
};

} // namespace quorvel
