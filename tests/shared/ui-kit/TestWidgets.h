#pragma once

#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QEnterEvent>
#include <QPalette>
#include <QTextLayout>
#include <QWidget>

namespace quorvel::testing {

// The lines a text needs at a width when a word wider than the line wraps inside itself, as a
// text that is never cut is laid out.
inline int linesNeeded(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// The desktop's interface effects on or off for one test; off stands for reduce motion.
class ScopedEffects {
public:
    explicit ScopedEffects(bool on) : m_was(QApplication::isEffectEnabled(Qt::UI_General))
    {
        QApplication::setEffectEnabled(Qt::UI_General, on);
    }
    ~ScopedEffects() { QApplication::setEffectEnabled(Qt::UI_General, m_was); }

private:
    bool m_was;
};

// The pointer put back where it was when the test moved it (QTest::mouseMove without a button
// moves the real pointer): left where it ended, it would hover whatever a later test shows there.
class ScopedPointerPosition {
public:
    ScopedPointerPosition() : m_was(QCursor::pos()) {}
    ~ScopedPointerPosition() { QCursor::setPos(m_was); }

private:
    QPoint m_was;
};

// A page that paints itself in one colour, so a grab reads a widget's looks over a known ground.
inline void fillWith(QWidget &page, QColor colour)
{
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, colour);
    page.setPalette(palette);
}

// The pointer entering and leaving a widget, as the window system reports them.
inline void pointerEnters(QWidget *widget, QPointF at = QPointF(2, 2))
{
    QEnterEvent enter(at, at, QPointF(widget->mapToGlobal(at)));
    QApplication::sendEvent(widget, &enter);
}

inline void pointerLeaves(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// A manual clock installed as the process clock; advancing it lets the timers' hops arrive.
class SteppedClock {
public:
    void advance(std::chrono::milliseconds by)
    {
        m_clock->advance(by);
        QCoreApplication::processEvents();
    }
    ManualClock &clock() { return *m_clock; }

private:
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    ScopedSharedClock m_scoped{m_clock};
};

} // namespace quorvel::testing
