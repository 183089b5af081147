#pragma once

// A collapsible panel section: a header button (chevron, symbol, title) that toggles the
// caller's expansion, a trailing header area, and a body shown while expanded, on the plain or
// shaded surface.

#include "QuorvelDazovUreZezazadi/views/FCPAccordionSurface.h"
#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SlideFadeSlot.h"

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace quorvel {

class HoverTooltipModifier;

// The header button; it paints its own label and takes the white hover fill.
class FCPAccordionHeaderButton : public HoverTrackingButton {
    Q_OBJECT
public:
    FCPAccordionHeaderButton(QString title, QString leadingSystemImage, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    void setLeadingSystemImage(QString symbol);
    const QString &leadingSystemImage() const { return m_symbol; }
    QString tooltipText() const;
    QSize sizeHint() const override;
    // How far the hover fill is drawn now, 0 to 1: it eases in and out over 0.12 s.
    double hoverAmount() const { return m_hover.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    QString m_symbol;
    bool m_expanded = false;
    HoverTooltipModifier *m_tooltip = nullptr;
    AnimatedValue m_hover{0};
    FrameTicker *m_ticker;
};

class FCPAccordionShell : public QWidget {
    Q_OBJECT
public:
    // The shell takes over `headerTrailing` and `content` (either may be null).
    FCPAccordionShell(QString title, QString leadingSystemImage, FCPBinding<bool> isExpanded,
                      FCPAccordionSurface surface, QWidget *headerTrailing, QWidget *content, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded.get(); }
    FCPAccordionHeaderButton *headerButton() const { return m_header; }
    QWidget *content() const;
    // The body's slide in and out (0.16 s, ease-in-out) on a header click.
    SlideFadeSlot *bodyReveal() const { return m_reveal; }
    FCPAccordionSurface surface() const { return m_surface; }
    // Reads the binding again (another view may have written it); the body follows at once.
    void syncExpansion();
    // The trailing header area and the body, for sections that build them after the shell.
    void setHeaderTrailing(QWidget *headerTrailing);
    void setContent(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FCPBinding<bool> m_isExpanded;
    FCPAccordionSurface m_surface;
    FCPAccordionHeaderButton *m_header;
    QHBoxLayout *m_headerRow;
    QVBoxLayout *m_column;
    QWidget *m_headerTrailing = nullptr;
    SlideFadeSlot *m_reveal;
};

} // namespace quorvel
