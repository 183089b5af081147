#pragma once

// Typing into a widget as a keyboard does: every character one key press and release carrying
// that character as its text, whichever it is (QTest::keyClicks passes only Latin-1 characters).

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quorvel::testing {

inline void typeCharacters(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // Latin-1 characters have key codes of their own (a no-break space is Qt::Key_nobreakspace).
        const int key = c.unicode() < 0x100 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &event);
        }
    }
}

inline void pressShiftReturn(QWidget *target)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
        QApplication::sendEvent(target, &event);
    }
}

} // namespace quorvel::testing
