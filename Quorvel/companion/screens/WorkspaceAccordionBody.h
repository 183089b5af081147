#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorvel {

// The body of a collapsible section of the workspace page. Opening fades it in while it moves
// down from the header's edge and the section grows to hold it; closing runs the same way back,
// and only then hides it. Both follow the page's gentle timing (at once when the desktop reduces
// motion).
class WorkspaceAccordionBody : public QWidget {
    Q_OBJECT
public:
    WorkspaceAccordionBody(QWidget *content, bool expanded, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_shown.target() > 0.5; }
    // How far in the body is: 0 closed, 1 open.
    double shown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentHeight() const;
    void step();
    void place();

    QWidget *m_content;
    QGraphicsOpacityEffect *m_fade;
    AnimatedValue m_shown;
    QTimer m_frames;
};

} // namespace quorvel
