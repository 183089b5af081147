#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>

struct VTerm;
struct VTermScreen;

namespace quorvel {

// A terminal screen emulated by libvterm: fed with the child's output, read back as cells or
// text, and turning keys and pastes into the bytes the child should receive.
class TerminalScreen {
public:
    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    void feed(const QByteArray &bytes);
    void resize(int rows, int columns);

    struct Cell {
        QString text;  // empty for a blank cell or the right half of a wide character
        QColor foreground;
        QColor background;
        bool defaultForeground = true;
        bool defaultBackground = true;
        bool bold = false;
        bool reverse = false;
        int width = 1;
    };
    Cell cell(int row, int column) const;
    // One row's text with trailing blanks removed.
    QString rowText(int row) const;
    // All rows joined by newlines, trailing empty rows removed.
    QString text() const;
    int cursorRow() const;
    int cursorColumn() const;

    // Input for the child: typed text, named keys and pastes (bracketed when the child asked).
    void typeText(const QString &text, int modifiers = 0);
    enum class Key { enter, tab, backspace, escape, up, down, left, right, home, end, pageUp, pageDown, del, insert };
    void typeKey(Key key, int modifiers = 0);
    // Pasted text reaches the child as text only (pasteSafeText), never as keys.
    void paste(const QString &text);
    // The text with bracketed-paste markers and control characters other than line feed and tab
    // removed (C0, DEL and C1); carriage returns and CRLF become line feeds first.
    static QString pasteSafeText(const QString &text);
    enum Modifier { shift = 1, alt = 2, control = 4 };

    // Called with the bytes the child should receive.
    std::function<void(const QByteArray &)> onOutput;
    // Called after the screen changed.
    std::function<void()> onChanged;
    // Called when the child sets the window title (an empty title included).
    std::function<void(const QString &)> onTitleChanged;

private:
    VTerm *m_vterm = nullptr;
    VTermScreen *m_screen = nullptr;
    int m_rows;
    int m_columns;
};

} // namespace quorvel
