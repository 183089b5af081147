#pragma once

#include "platform/terminal/widget/TerminalWidget.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace quorvel {

class TerminalWidget;

// Decides which terminal has the keyboard. The terminals share their window with controls that
// take keys too (canvas, timeline, text fields), so a click on a terminal gives it the keyboard
// and a click elsewhere takes the keyboard away from the terminals. Watches every mouse press
// of the application once a terminal is registered; UI thread only.
class TerminalFocusCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Action { copy, paste };

    explicit TerminalFocusCoordinator(QObject *parent = nullptr);
    ~TerminalFocusCoordinator() override;

    // Adds the view to the terminals this coordinator watches (once) and starts watching clicks.
    void registerView(TerminalWidget *view);
    // Sends copy or paste to the terminal that has the keyboard in `window`; gives whether a
    // terminal received it, so the host handles the command itself otherwise.
    bool forwardAction(Action action, QWidget *window);
    // Stops watching clicks and forgets every terminal.
    void stop();

    bool isFocused() const { return m_isFocused; }
    TerminalWidget *focusedTerminalView() const { return m_focusedTerminalView; }
    bool isMonitoring() const { return m_monitoring; }

signals:
    void isFocusedChanged(bool focused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleMouseDown(QWidget *window, const QPoint &windowPoint);
    TerminalWidget *hitTerminalView(QWidget *window, const QPoint &windowPoint) const;
    void setFocused(bool focused);
    static void send(Action action, TerminalWidget *view);

    bool m_isFocused = false;
    QList<QPointer<TerminalWidget>> m_terminalViews;
    QPointer<TerminalWidget> m_focusedTerminalView;
    bool m_monitoring = false;
};

// A small keyboard mark beside the tabs: the filled keyboard in the accent colour while a
// terminal has the keyboard, the outlined one in the secondary colour otherwise; each change of
// focus fades the colour over 0.15 s.
class TerminalFocusIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 150;

    explicit TerminalFocusIndicator(TerminalFocusCoordinator &coordinator, QWidget *parent = nullptr);

    // The mark's colour as painted now.
    QColor markColour() const { return m_markColour; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void indicate(bool focused);
    void paintMark(const QColor &colour);
    QSizeF symbolSize() const;

    bool m_filled = false;
    QColor m_markColour;
    QVariantAnimation m_fade;
};

} // namespace quorvel
