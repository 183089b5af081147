#pragma once

// The one pop-out window that a view owns: made on the first request, reused (new title, content
// and size, brought forward) for later ones, forgotten when the user closes it, so the next
// request makes a new one, and closed when its owner goes.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWidget;

namespace quorvel {

class SwiftUIWindowHost : public QObject {
    Q_OBJECT
public:
    explicit SwiftUIWindowHost(QObject *parent = nullptr);
    ~SwiftUIWindowHost() override;

    // Shows `content` (taken over) in the host's window, made centred on the screen when there
    // is none; the content shown before goes.
    void present(const QString &title, QSize size, QWidget *content);

    QWidget *window() const { return m_window; }
    // Holds `window` (taken over) as the host's window and becomes its delegate.
    void setWindow(QWidget *window);
    // Becomes the delegate of `window`: its closing is reported to windowWillClose().
    void observe(QWidget *window);
    // A window the host is delegate of is about to close: when it is the host's own window the
    // host lets go of it; any other window, or none, changes nothing.
    void windowWillClose(const QObject *window);
    // Closes the window, if any, and forgets it.
    void closeWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quorvel
