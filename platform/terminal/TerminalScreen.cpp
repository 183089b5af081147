/*
 * Puts libvterm between the child's byte stream and the program's view of a screen. Bytes given to
 * `feed` update libvterm's cells and come back as callbacks, which find the object through the
 * `user` pointer. Keys and pastes go the other way: libvterm encodes them according to the modes
 * the child has set, and the bytes leave through `onOutput`. Replies to the child's queries take
 * that same exit, so `onOutput` can also run during `feed`.
 */
#include "platform/terminal/TerminalScreen.h"

#include <vterm.h>

namespace quorvel {

namespace {

// May run many times within one `feed`, so an `onChanged` handler should be cheap, such as one
// that schedules a repaint. Returning 1 tells libvterm the event was handled.
int screenDamaged(VTermRect, void *user)
{
    auto *screen = static_cast<TerminalScreen *>(user);
    if (screen->onChanged)
        screen->onChanged();
    return 1;
}

void screenOutput(const char *bytes, size_t length, void *user)
{
    auto *screen = static_cast<TerminalScreen *>(user);
    if (screen->onOutput)
        screen->onOutput(QByteArray(bytes, qsizetype(length)));
}

VTermModifier toVTermModifier(int modifiers)
{
    int result = VTERM_MOD_NONE;
    if (modifiers & TerminalScreen::shift)
        result |= VTERM_MOD_SHIFT;
    if (modifiers & TerminalScreen::alt)
        result |= VTERM_MOD_ALT;
    if (modifiers & TerminalScreen::control)
        result |= VTERM_MOD_CTRL;
    return VTermModifier(result);
}

VTermKey toVTermKey(TerminalScreen::Key key)
{
    using Key = TerminalScreen::Key;
    switch (key) {
    case Key::enter: return VTERM_KEY_ENTER;
    case Key::tab: return VTERM_KEY_TAB;
    case Key::backspace: return VTERM_KEY_BACKSPACE;
    case Key::escape: return VTERM_KEY_ESCAPE;
    case Key::up: return VTERM_KEY_UP;
    case Key::down: return VTERM_KEY_DOWN;
    case Key::left: return VTERM_KEY_LEFT;
    case Key::right: return VTERM_KEY_RIGHT;
    case Key::home: return VTERM_KEY_HOME;
    case Key::end: return VTERM_KEY_END;
    case Key::pageUp: return VTERM_KEY_PAGEUP;
    case Key::pageDown: return VTERM_KEY_PAGEDOWN;
    case Key::del: return VTERM_KEY_DEL;
    case Key::insert: return VTERM_KEY_INS;
    }
    return VTERM_KEY_NONE;
}

int screenPropertySet(VTermProp property, VTermValue *value, void *user)
{
    auto *screen = static_cast<TerminalScreen *>(user);
    // A null string becomes an empty title, so the handler still hears that the title was cleared.
    if (property == VTERM_PROP_TITLE && screen->onTitleChanged)
        screen->onTitleChanged(QString::fromUtf8(value->string ? value->string : ""));
    return 1;
}

// libvterm keeps a pointer to this table, so it needs static storage. Without `moverect`, scrolled
// areas are reported as damage; without `sb_pushline`, lines that scroll off the top are not kept.
const VTermScreenCallbacks screenCallbacks = {
    .damage = screenDamaged,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = screenPropertySet,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

} // namespace

TerminalScreen::TerminalScreen(int rows, int columns) : m_rows(rows), m_columns(columns)
{
    m_vterm = vterm_new(rows, columns);
    vterm_set_utf8(m_vterm, 1);
    // libvterm stores `this` here and for the screen callbacks, so the object must not change its
    // address.
    vterm_output_set_callback(m_vterm, screenOutput, this);
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &screenCallbacks, this);
    // With the alternate screen enabled, a full-screen program such as an editor gives back the
    // earlier contents when it leaves.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

TerminalScreen::~TerminalScreen()
{
    // Frees the screen as well, since `m_screen` belongs to `m_vterm`.
    vterm_free(m_vterm);
}

void TerminalScreen::feed(const QByteArray &bytes)
{
    // The parser keeps its state between calls, so a sequence or a UTF-8 character may be split
    // across chunks: "\x1b[3" followed by "1m" still selects red.
    vterm_input_write(m_vterm, bytes.constData(), size_t(bytes.size()));
    vterm_screen_flush_damage(m_screen);
}

void TerminalScreen::resize(int rows, int columns)
{
    // The stored size changes first, because the calls below can run `onChanged`, whose handler
    // may ask for `rows()` and `columns()`.
    m_rows = rows;
    m_columns = columns;
    vterm_set_size(m_vterm, rows, columns);
    vterm_screen_flush_damage(m_screen);
}

TerminalScreen::Cell TerminalScreen::cell(int row, int column) const
{
    Cell result;
    VTermScreenCell cell{};
    // A position outside the screen yields the default blank cell.
    if (!vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell))
        return result;
    // A cell can hold a base character and its combining marks, such as "e" followed by U+0301; a
    // zero ends the list early.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        result.text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    result.width = cell.width;
    result.bold = cell.attrs.bold;
    result.reverse = cell.attrs.reverse;
    // Both default flags must be read before the conversion to RGB, which wipes the default
    // marking from the colour.
    result.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
    result.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    vterm_screen_convert_color_to_rgb(m_screen, &cell.fg);
    vterm_screen_convert_color_to_rgb(m_screen, &cell.bg);
    result.foreground = QColor(cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue);
    result.background = QColor(cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue);
    return result;
}

QString TerminalScreen::rowText(int row) const
{
    QString text;
    for (int column = 0; column < m_columns; ++column) {
        const Cell current = cell(row, column);
        if (current.width == 0)
            continue;
        text += current.text.isEmpty() ? QStringLiteral(" ") : current.text;
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QString TerminalScreen::text() const
{
    QStringList lines;
    for (int row = 0; row < m_rows; ++row)
        lines << rowText(row);
    // Empty rows between others stay: "a", "", "b", "" gives "a\n\nb".
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

int TerminalScreen::cursorRow() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
    return position.row;
}

int TerminalScreen::cursorColumn() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
    return position.col;
}

void TerminalScreen::typeText(const QString &text, int modifiers)
{
    // Going through UCS-4 sends a character outside the basic plane as one key, not as two
    // surrogates.
    for (char32_t character : text.toUcs4())
        vterm_keyboard_unichar(m_vterm, uint32_t(character), toVTermModifier(modifiers));
}

void TerminalScreen::typeKey(Key key, int modifiers)
{
    vterm_keyboard_key(m_vterm, toVTermKey(key), toVTermModifier(modifiers));
}

QString TerminalScreen::pasteSafeText(const QString &text)
{
    QString lines = text;
    // CRLF goes first; otherwise "a\r\nb" would turn into "a\n\nb".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A paste that carried the end marker would let the rest of it arrive as typed keys.
    lines.remove(QStringLiteral("\x1b[200~")).remove(QStringLiteral("\x1b[201~"));
    QString safe;
    safe.reserve(lines.size());
    // Runs after the marker removal, since dropping the escape first would leave "[201~" as text.
    // It also takes the escape from a marker that the removal itself joined together, as in
    // "\x1b[20\x1b[201~1~".
    for (const QChar character : std::as_const(lines)) {
        const char16_t code = character.unicode();
        // Tests UTF-16 units; surrogates lie far above these ranges, so emoji pass.
        const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
        if (!control || code == u'\n' || code == u'\t')
            safe.append(character);
    }
    return safe;
}

void TerminalScreen::paste(const QString &text)
{
    // Line breaks are sent as carriage returns, as a typed Return would be.
    QString normalized = pasteSafeText(text);
    normalized.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // libvterm sends the markers through `onOutput` at once, and only if the child turned
    // bracketed paste on, so the text written directly in between lands inside them.
    vterm_keyboard_start_paste(m_vterm);
    if (onOutput)
        onOutput(normalized.toUtf8());
    vterm_keyboard_end_paste(m_vterm);
}

} // namespace quorvel
