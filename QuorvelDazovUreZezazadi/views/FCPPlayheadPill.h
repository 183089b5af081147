#pragma once

// The pill with the Final Cut playhead position; it turns grey with a question mark while the
// Final Cut context may be stale.

#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>
#include <QWidget>

namespace quorvel {

class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

class FCPPlayheadPill : public QWidget {
    Q_OBJECT
public:
    explicit FCPPlayheadPill(QuorvelDazovUreZezazadiModel *model, QWidget *parent = nullptr);

    QString symbolName() const;
    QString tooltipText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void staleChanged();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    AnimatedValue m_stale{0};
    FrameTicker *m_ticker;
    HoverTooltipModifier *m_tooltip = nullptr;
};

} // namespace quorvel
