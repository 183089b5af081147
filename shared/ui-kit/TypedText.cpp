/*
 * Keeps line breaks in Qt's text editors plain line feeds, both when text is read out and when
 * Shift-Return is typed. The key filter inserts a line feed, which the document stores as a
 * paragraph break, and of() turns such breaks back into line feeds.
 */
#include "shared/ui-kit/TypedText.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace quorvel::TypedText {

namespace {

// What the document keeps between paragraphs, and around a frame, for the line feeds of the text.
constexpr char16_t kParagraphBreaks[] = {QChar::ParagraphSeparator, 0xfdd0, 0xfdd1};

class ShiftReturnFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false hands the key on to the editor, as happens for a read-only one; true
        // keeps the editor from adding its own line separator.
        if (event->type() != QEvent::KeyPress || !isShiftReturn(*static_cast<QKeyEvent *>(event)))
            return false;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(watched); plain && !plain->isReadOnly())
            plain->insertPlainText(QStringLiteral("\n"));
        else if (auto *rich = qobject_cast<QTextEdit *>(watched); rich && !rich->isReadOnly())
            rich->insertPlainText(QStringLiteral("\n"));
        else
            return false;
        return true;
    }
};

} // namespace

QString of(const QTextDocument &document)
{
    QString text = document.toRawText();
    // One character replaces one, so length and positions stay those of the raw text.
    for (QChar &c : text)
        if (std::find(std::begin(kParagraphBreaks), std::end(kParagraphBreaks), c.unicode()) != std::end(kParagraphBreaks))
            c = QLatin1Char('\n');
    return text;
}

bool isShiftReturn(const QKeyEvent &event)
{
    // Enter on the keypad carries KeypadModifier, which is masked out; Ctrl-Shift-Return still
    // does not match.
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

void typeLineFeedOnShiftReturn(QWidget *editor)
{
    editor->installEventFilter(new ShiftReturnFilter(editor));
}

} // namespace quorvel::TypedText
