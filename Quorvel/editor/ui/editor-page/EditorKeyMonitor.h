#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace quorvel {

// The editor page's watch over the application's key presses and releases (and the shortcut
// overrides that come before a press) while it is shown, so
// that timeline keys work whichever view of the page's window has focus. Each event is offered
// once, to the widget it is meant for (the focus widget, else the window); the handler answers
// whether it consumed it. Everything the handler does not consume goes on untouched, and events
// of other windows are never offered.
class EditorKeyMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(QKeyEvent *event)>;

    EditorKeyMonitor(QWidget *page, Handler handler);
    ~EditorKeyMonitor() override;

    // The monitors installed in the process now.
    static int installedCount();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_page;
    Handler m_handler;
};

} // namespace quorvel
