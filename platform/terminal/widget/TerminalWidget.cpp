/*
 * Shows a terminal session as a grid of cells and turns keyboard, mouse and clipboard input into
 * terminal input. A socket notifier on the master descriptor calls `readOutput`, which feeds the
 * screen; the screen's change callback schedules a repaint, and `paintEvent` reads the cells
 * afresh. Keys travel through the screen, which encodes them for the child. Widget size and font
 * together set `m_rows` and `m_columns`, which apply to a running session and to the next one
 * started.
 */
#include "platform/terminal/widget/TerminalWidget.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSocketNotifier>

#include <chrono>

namespace quorvel {

namespace {

int terminalModifiers(Qt::KeyboardModifiers modifiers)
{
    int result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= TerminalScreen::shift;
    if (modifiers & Qt::AltModifier)
        result |= TerminalScreen::alt;
    if (modifiers & Qt::ControlModifier)
        result |= TerminalScreen::control;
    return result;
}

// No value means the key has no named counterpart and is to be handled by its text. Backtab maps
// to tab, and the caller adds Shift.
std::optional<TerminalScreen::Key> terminalKey(int key)
{
    using Key = TerminalScreen::Key;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::tab;
    case Qt::Key_Backspace: return Key::backspace;
    case Qt::Key_Escape: return Key::escape;
    case Qt::Key_Up: return Key::up;
    case Qt::Key_Down: return Key::down;
    case Qt::Key_Left: return Key::left;
    case Qt::Key_Right: return Key::right;
    case Qt::Key_Home: return Key::home;
    case Qt::Key_End: return Key::end;
    case Qt::Key_PageUp: return Key::pageUp;
    case Qt::Key_PageDown: return Key::pageDown;
    case Qt::Key_Delete: return Key::del;
    case Qt::Key_Insert: return Key::insert;
    default: return std::nullopt;
    }
}

} // namespace

TerminalWidget::TerminalWidget(QWidget *parent)
    : QWidget(parent),
      m_colors{QColor(224, 222, 235), QColor(26, 28, 33), QColor(166, 140, 255), QColor(89, 77, 140, 128)},
      m_font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background with this attribute, so `paintEvent` must cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
}

TerminalWidget::~TerminalWidget()
{
    // The notifier goes before the session closes the descriptor it watches.
    m_notifier.reset();
}

void TerminalWidget::setColors(const Colors &colors)
{
    m_colors = colors;
    update();
}

void TerminalWidget::setTerminalFont(const QFont &font)
{
    m_font = font;
    m_font.setStyleHint(QFont::Monospace);
    m_font.setFixedPitch(true);
    // A new font changes the cell size, so the same widget may now hold a different number of rows
    // and columns.
    updateGridSize();
    update();
}

void TerminalWidget::startProcess(const QString &program, const QStringList &arguments, const QStringList &environment,
                                  const QString &workingDirectory)
{
    if (isProcessRunning())
        return;
    // Replacing the session closes the old master descriptor, so its notifier must be gone first.
    // If starting throws, the previous session stays in place without a notifier.
    m_notifier.reset();
    PseudoTerminal::Options options{program, arguments, environment, workingDirectory, (unsigned short)m_rows,
                                    (unsigned short)m_columns};
    m_session = std::make_unique<TerminalSession>(options);
    // Output waits in the terminal until the event loop fires the notifier, so callbacks attached
    // after the start miss nothing.
    m_session->screen().onChanged = [this] { update(); };
    m_session->screen().onTitleChanged = [this](const QString &title) { emit titleChanged(title); };
    m_notifier = std::make_unique<QSocketNotifier>(m_session->process().masterFd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminalWidget::readOutput);
}

bool TerminalWidget::isProcessRunning() const
{
    // Either the end of the data or the end of the child counts as not running.
    return m_session && !m_session->hasEnded() && m_session->process().isRunning();
}

std::optional<ExitStatus> TerminalWidget::exitStatus() const
{
    if (!m_session || isProcessRunning())
        return std::nullopt;
    // The zero timeout collects a finished child without waiting. The result is still empty if the
    // terminal has closed but the child lives on.
    return m_session->process().waitForExit(std::chrono::milliseconds(0));
}

void TerminalWidget::terminateProcess()
{
    // Blocks the calling thread while the child shuts down. The session is kept, so its screen
    // text and exit status can still be read.
    if (m_session)
        m_session->process().terminate();
}

void TerminalWidget::readOutput()
{
    if (m_session->readOutput())
        return;
    // EIO: the child and everything that shared its terminal are gone.
    m_notifier->setEnabled(false);
    // The terminal can close a moment before the child becomes reapable; this short wait gives
    // `exitStatus` a result by the time `processEnded` is emitted.
    m_session->process().waitForExit(std::chrono::milliseconds(100));
    update();
    emit processEnded();
}

QString TerminalWidget::screenText() const
{
    return m_session ? m_session->screen().text() : QString();
}

QSize TerminalWidget::cellSize() const
{
    const QFontMetrics metrics(m_font);
    // At least one pixel each way, because the grid and mouse calculations divide by these.
    return {std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height())};
}

void TerminalWidget::updateGridSize()
{
    const QSize cell = cellSize();
    // Only whole cells count: 800 × 600 pixels with 8 × 16 cells gives 100 columns and 37 rows,
    // and the 8 pixels left over show plain background.
    const int rows = std::max(1, height() / cell.height());
    const int columns = std::max(1, width() / cell.width());
    // A resize of a few pixels often leaves the grid unchanged; returning here spares the child a
    // needless redraw.
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    if (m_session)
        m_session->resize(rows, columns);
}

void TerminalWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateGridSize();
}

void TerminalWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colors.background);
    if (!m_session)
        return;
    const TerminalScreen &screen = m_session->screen();
    const QSize cell = cellSize();
    const QFontMetrics metrics(m_font);
    QFont bold = m_font;
    bold.setBold(true);
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const TerminalScreen::Cell current = screen.cell(row, column);
            if (current.width == 0)
                continue;
            // Default colours are replaced by the widget's before the swap, so reversed default
            // text appears in the widget's background colour on its foreground colour.
            QColor foreground = current.defaultForeground ? m_colors.foreground : current.foreground;
            QColor background = current.defaultBackground ? m_colors.background : current.background;
            if (current.reverse)
                std::swap(foreground, background);
            const QRect box(column * cell.width(), row * cell.height(), cell.width() * current.width, cell.height());
            // The whole widget already has this background, so only cells that differ are filled.
            // The selection comes next, over the cell's background but under its text.
            if (background != m_colors.background)
                painter.fillRect(box, background);
            if (isSelected(row, column))
                painter.fillRect(box, m_colors.selectionBackground);
            if (current.text.isEmpty() || current.text == QLatin1String(" "))
                continue;
            painter.setFont(current.bold ? bold : m_font);
            painter.setPen(foreground);
            // drawText places the baseline, hence the ascent added to the top of the box.
            painter.drawText(box.left(), box.top() + metrics.ascent(), current.text);
        }
    }
    if (!m_session->hasEnded()) {
        // Drawn last, over the text. With focus it is a translucent block that leaves the
        // character readable, without focus an outline. The outline shrinks by one because
        // drawRect covers an extra pixel: a 7 × 15 rectangle paints 8 × 16.
        const QRect caret(screen.cursorColumn() * cell.width(), screen.cursorRow() * cell.height(), cell.width(), cell.height());
        if (hasFocus()) {
            painter.fillRect(caret, QColor(m_colors.caret.red(), m_colors.caret.green(), m_colors.caret.blue(), 160));
        } else {
            painter.setPen(m_colors.caret);
            painter.drawRect(caret.adjusted(0, 0, -1, -1));
        }
    }
}

void TerminalWidget::keyPressEvent(QKeyEvent *event)
{
    // The event stays accepted, so keys pressed after the child's end do not pass on to the parent
    // widget.
    if (!isProcessRunning())
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control-C and Control-V belong to the child (interrupt, literal next), as in other terminals.
    const bool controlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (controlShift && event->key() == Qt::Key_C) {
        copy();
        return;
    }
    if ((controlShift && event->key() == Qt::Key_V) || (modifiers == Qt::ShiftModifier && event->key() == Qt::Key_Insert)) {
        paste();
        return;
    }
    TerminalScreen &screen = m_session->screen();
    const int terminalMods = terminalModifiers(modifiers);
    // Named keys are matched before text, since Return, Tab or Escape carry control characters
    // that the text branch below refuses.
    if (const auto key = terminalKey(event->key())) {
        screen.typeKey(*key, event->key() == Qt::Key_Backtab ? terminalMods | TerminalScreen::shift : terminalMods);
        return;
    }
    // With Control held, the event's text is typically a control character, so the letter is
    // rebuilt from the key code: Key_C becomes "c" with the control modifier, which libvterm
    // encodes as byte 3.
    if ((modifiers & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        screen.typeText(QString(QChar(u'a' + (event->key() - Qt::Key_A))), terminalMods & ~TerminalScreen::shift);
        return;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        // Shift is already part of the text.
        screen.typeText(event->text(), terminalMods & ~TerminalScreen::shift);
        return;
    }
    // Keys without a name or printable text, such as the function keys, go to the base class,
    // which leaves them to the parent.
    QWidget::keyPressEvent(event);
}

bool TerminalWidget::focusNextPrevChild(bool)
{
    // Tab belongs to the terminal, not to focus traversal.
    return false;
}

QPoint TerminalWidget::cellAt(const QPoint &position) const
{
    const QSize cell = cellSize();
    // x is the column and y the row: with 8 × 16 cells, pixel (100, 40) gives column 12, row 2.
    // Clamping keeps a drag beyond the widget's border on the edge cells.
    return {std::clamp(position.x() / cell.width(), 0, m_columns - 1), std::clamp(position.y() / cell.height(), 0, m_rows - 1)};
}

void TerminalWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        // Equal ends mean no selection, so a plain click clears the old one. The ends are grid
        // positions, not text: output that arrives later changes what `copy` picks up.
        m_selectionStart = m_selectionEnd = cellAt(event->position().toPoint());
        update();
    }
}

void TerminalWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_selectionEnd = cellAt(event->position().toPoint());
    update();
}

bool TerminalWidget::isSelected(int row, int column) const
{
    if (m_selectionStart == m_selectionEnd)
        return false;
    QPoint from = m_selectionStart;
    QPoint to = m_selectionEnd;
    // Ends are ordered by row, then column, so dragging backwards works. From row 3, column 5 up
    // to row 1, column 10, this selects row 1 from column 10, all of row 2, and row 3 through
    // column 5, both ends included.
    if (std::pair(to.y(), to.x()) < std::pair(from.y(), from.x()))
        std::swap(from, to);
    const auto position = std::pair(row, column);
    return position >= std::pair(from.y(), from.x()) && position <= std::pair(to.y(), to.x());
}

QString TerminalWidget::selectedText() const
{
    if (!m_session || m_selectionStart == m_selectionEnd)
        return {};
    const TerminalScreen &screen = m_session->screen();
    QStringList lines;
    for (int row = 0; row < screen.rows(); ++row) {
        QString line;
        // Tells a row outside the selection from a selected blank row, which must still give an
        // empty line.
        bool any = false;
        for (int column = 0; column < screen.columns(); ++column) {
            if (!isSelected(row, column))
                continue;
            any = true;
            const TerminalScreen::Cell current = screen.cell(row, column);
            if (current.width != 0)
                line += current.text.isEmpty() ? QStringLiteral(" ") : current.text;
        }
        if (any) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalWidget::copy()
{
    const QString text = selectedText();
    // With nothing selected, the clipboard keeps what it had.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TerminalWidget::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    // An empty clipboard sends nothing, not even the paste markers.
    if (isProcessRunning() && !text.isEmpty())
        m_session->screen().paste(text);
}

} // namespace quorvel
