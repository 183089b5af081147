/*
 * Answers questions about the focused widget and the window in front, so that the page's key
 * handling can stand back. The functions keep no state; the first three judge the widget passed
 * in, the last asks the application.
 */
#include "Quorvel/editor/ui/editor-page/EditorKeyFocus.h"

#include "platform/terminal/widget/TerminalWidget.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quorvel::EditorKeyFocus {

// A null widget fails each cast and gives false. Read-only edits count as not editable, so keys
// pressed there can still reach the timeline.
bool isEditableText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    // Spin boxes and editable combo boxes hold the focus in place of their inner line edit, so the
    // line edit test above does not catch them.
    if (qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

bool keepsKey(const QWidget *widget, int key)
{
    if (isEditableText(widget))
        return true;
    if (!qobject_cast<const QAbstractSlider *>(widget))
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool isInsideTerminal(const QWidget *widget)
{
    for (const QWidget *view = widget; view; view = view->parentWidget())
        if (qobject_cast<const TerminalWidget *>(view))
            return true;
    return false;
}

bool isDialogInFront()
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    // With no focus widget the active window is judged instead; with neither, nothing is in front.
    const QWidget *focus = QApplication::focusWidget();
    const QWidget *window = focus ? focus->window() : QApplication::activeWindow();
    return window && (qobject_cast<const QDialog *>(window) || window->windowType() == Qt::Dialog
                      || window->windowType() == Qt::Tool);
}

} // namespace quorvel::EditorKeyFocus
