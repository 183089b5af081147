#pragma once

#include "shared/ui-kit/ManagerTips.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorvel {

// A one-time tip shown as a popover beside an element of a page. It appears when the page is
// shown while the tip may still display; a click elsewhere dismisses it, and the popover's close
// button retires it. Either way it never shows again. It follows its element: whenever the
// element, a widget above it or its window moves or is resized (the page's layout settling after
// the first show, a rebuild, the user moving the window), the popover is placed again.
class TipPopover : public QObject {
    Q_OBJECT
public:
    // The side of the anchor the popover's arrow points from: `bottom` shows it below.
    enum class ArrowEdge { top, bottom };

    TipPopover(QWidget *page, ManagerTips &tips, ManagerTip tip, ArrowEdge edge);
    ~TipPopover() override;

    // Pages rebuild their content; each rebuild names the element the tip points at (none while
    // the page does not show it).
    void setAnchor(QWidget *anchor);
    bool isShowing() const { return m_presenter.presented() && m_window && m_window->isVisible(); }
    QWidget *window() const { return m_window; }

    // Where the popover goes for an anchor at `anchor` (global coordinates) and a popover of `size`.
    static QPoint placement(const QRect &anchor, const QSize &size, ArrowEdge edge);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present();
    void dismiss();
    void closeTip();
    void place();
    void watchAnchorChain();
    bool isAnchorChain(QObject *object) const;

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_anchor;
    ManagerTipPresenter m_presenter;
    ManagerTip m_tip;
    ArrowEdge m_edge;
    QPointer<QWidget> m_window;
    // The anchor and the widgets above it up to its window, whose moves move the anchor.
    QList<QPointer<QWidget>> m_anchorChain;
};

} // namespace quorvel
