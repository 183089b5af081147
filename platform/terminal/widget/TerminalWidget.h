#pragma once

#include "platform/terminal/TerminalSession.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace quorvel {

// A terminal-emulator view: the cells of a libvterm screen painted in a monospace font, keys
// and pastes sent through libvterm to a child on its own pseudo-terminal, a mouse selection to
// copy, and the window size following the widget. When the child ends the last screen stays.
class TerminalWidget : public QWidget {
    Q_OBJECT
public:
    explicit TerminalWidget(QWidget *parent = nullptr);
    ~TerminalWidget() override;

    struct Colors {
        QColor foreground;
        QColor background;
        QColor caret;
        QColor selectionBackground;
    };
    void setColors(const Colors &colors);
    const Colors &colors() const { return m_colors; }
    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return m_font; }

    // Starts the child at the widget's current size; ignored while a child runs. Throws
    // ProcessError when it cannot be started.
    void startProcess(const QString &program, const QStringList &arguments, const QStringList &environment,
                      const QString &workingDirectory);
    bool isProcessRunning() const;
    // How the child ended; nothing while it runs or when it was never started.
    std::optional<ExitStatus> exitStatus() const;
    // Ends the child's whole process group.
    void terminateProcess();

    TerminalSession *session() { return m_session.get(); }
    QString screenText() const;
    QString selectedText() const;
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

public slots:
    void copy();
    void paste();

signals:
    void processEnded();
    void titleChanged(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void readOutput();
    void updateGridSize();
    QSize cellSize() const;
    QPoint cellAt(const QPoint &position) const;
    bool isSelected(int row, int column) const;

    Colors m_colors;
    QFont m_font;
    int m_rows = 24;
    int m_columns = 80;
    std::unique_ptr<TerminalSession> m_session;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QPoint m_selectionStart{-1, -1};
    QPoint m_selectionEnd{-1, -1};
};

} // namespace quorvel
