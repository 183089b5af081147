#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace quorvel {

// The bubble's content: the text 8 points in from the sides and 4 from the top and bottom, on a
// dark rounded plate.
class TooltipContentView : public QWidget {
    Q_OBJECT
public:
    explicit TooltipContentView(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    QSize fittingSize() const;
    QSize labelSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

// A tooltip in a borderless floating window of its own beside the pointer, for views that paint
// themselves (the editor's timeline lanes). Shown after a short hover delay, it follows the pointer
// while its text stays the same and fades in and out. The window never takes focus or input.
// One instance for the process, used from the main thread.
class AppKitTooltip : public QObject {
    Q_OBJECT
public:
    static AppKitTooltip &shared();

    static constexpr std::chrono::milliseconds showDelay{300};
    static constexpr std::chrono::milliseconds fadeDuration{120};

    // `point` is the pointer in global screen coordinates; the screen of `anchor`'s window bounds
    // the placement.
    void show(const QString &text, QWidget *anchor, QPoint point);
    void hide();

    // Where a window of `window` size goes for the pointer at `point` on a screen whose available
    // area is `visible`: centred above the point 8 points off, below it near the top, 12 points
    // inside the sides and the bottom.
    static QPoint placement(QPoint point, QSize window, QRect visible);

    QWidget *tooltipWindow() const { return m_window; }
    const std::optional<QString> &currentText() const { return m_currentText; }

private:
    AppKitTooltip();
    void present(const QString &text, QPointer<QWidget> anchor, QPoint point);
    void place(QWidget *anchor, QPoint point);

    QPointer<QWidget> m_window;
    TooltipContentView *m_content = nullptr;
    std::optional<QString> m_currentText;
    DelayedCall m_showWorkItem;
    DelayedCall m_release;
    AnimatedValue m_alpha;
    QTimer m_frames;
};

} // namespace quorvel
