/*
 * Chooses the panel's arrangement from the widget's own width, then sizes it from width and
 * height. The constructor, the setters and the resize handler all go through arrange(): the first
 * two force a rebuild, while a resize rebuilds only when the stage choice changes. The stage
 * factory gets its accordion bindings from expansions(), which reads the choice that arrange() has
 * just stored. One arrangement widget is either a direct child or the widget of a scroll view, and
 * its ownership moves with it.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPShrinkingLabel.h"

#include "shared/ui-kit/SymbolGlyph.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

QWidget *makeStageLayout(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, FCPLayoutStage stage,
                         const FCPStageExpansions &expansions)
{
    switch (stage) {
    case FCPLayoutStage::mini: return new FCPMiniLayout(model, bridge);
    case FCPLayoutStage::floor:
        // Both optionals are dereferenced here and for the full stage, so a caller must pass set
        // bindings for these two stages; mini ignores them.
        return new FCPFloorLayout(model, *expansions.chatsExpanded, *expansions.assetsExpanded, bridge);
    case FCPLayoutStage::full:
        return new FCPFullLayout(model, *expansions.chatsExpanded, *expansions.assetsExpanded, bridge);
    }
    return nullptr;
}

// Call this only from the widget's own paintEvent, since Qt allows a QPainter on a widget only
// there.
void paintPanelBackground(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), FCPPanelPalette::background());
}

// The notice's words: at most two lines, shrinking to 0.7 of their size before the second line
// is cut with an ellipsis; a word is never broken.
constexpr FCPShrinkingLabelFit noticeFit{13, 0.7, 2, false};

} // namespace

FCPBelowFloorNotice::FCPBelowFloorNotice(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addStretch();
    QLabel *symbol = makePanelLabel(symbolGlyph(QStringLiteral("arrow.left.and.right")), 24, QFont::DemiBold,
                                    panelSecondary());
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto *text = new FCPShrinkingLabel(tr("Please widen to chat"), noticeFit);
    QFont font = text->font();
    font.setPixelSize(noticeFit.fullPixelSize);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    setLabelColor(text, panelSecondary());
    text->setObjectName(QStringLiteral("notice"));
    text->setAlignment(Qt::AlignCenter);
    // Ignored keeps the sentence's natural width from setting a minimum for the notice, so the
    // label takes the width at hand and fits its text to it.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Measured after the font is set, at full size: with a line spacing of 16 this reserves 2 * 16
    // + 2 = 34, and the symbol above stays put when the text shrinks.
    text->setFixedHeight(noticeFit.maximumLines * text->fontMetrics().lineSpacing() + 2);
    column->addWidget(text);
    column->addStretch();
}

void FCPBelowFloorNotice::paintEvent(QPaintEvent *) { paintPanelBackground(this); }

FCPAdaptiveRoot::FCPAdaptiveRoot(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge,
                                 FCPBinding<std::optional<bool>> chatsOverride,
                                 FCPBinding<std::optional<bool>> assetsOverride, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_bridge(std::move(bridge))
    , m_chatsOverride(std::move(chatsOverride))
    , m_assetsOverride(std::move(assetsOverride))
    , m_factory(makeStageLayout)
{
    // The widget may not have its final size yet; resizeEvent chooses again once it does.
    arrange(true);
}

void FCPAdaptiveRoot::setStageLayoutFactory(StageLayoutFactory factory)
{
    m_factory = std::move(factory);
    // The width has not changed, so without the forced rebuild the old factory's arrangement would
    // stay.
    arrange(true);
}

void FCPAdaptiveRoot::setBridge(FCPChromeBridge bridge)
{
    m_bridge = std::move(bridge);
    arrange(true);
}

FCPStageExpansions FCPAdaptiveRoot::expansions() const
{
    // The notice has no stage, so it has no bindings either.
    if (!m_choice || !std::holds_alternative<FCPLayoutStage>(*m_choice))
        return {};
    const auto defaults = accordionDefaults(std::get<FCPLayoutStage>(*m_choice));
    if (!defaults)
        return {};
    // Each binding joins the caller's override with the stage's default.
    return {expansionBinding(m_chatsOverride, defaults->chatsExpanded),
            expansionBinding(m_assetsOverride, defaults->assetsExpanded)};
}

void FCPAdaptiveRoot::arrange(bool rebuild)
{
    const FCPStageChoice choice = chooseLayoutStage(width());
    // A change of stage replaces the arrangement at once, with no transition.
    if (rebuild || !m_choice || *m_choice != choice) {
        // Stored before the factory call below, because expansions() derives its defaults from
        // m_choice.
        m_choice = choice;
        discardLater(m_scroll);
        m_scroll = nullptr; // the new arrangement gets a scroll view of its own if it needs one
        discardLater(m_arrangement);
        if (std::holds_alternative<FCPBelowFloorBand>(choice))
            m_arrangement = new FCPBelowFloorNotice;
        else
            m_arrangement = m_factory(m_model, m_bridge, std::get<FCPLayoutStage>(choice), expansions());
    }
    // Done on each call, even when the arrangement is kept, because a change of height alone can
    // turn scrolling on or off.
    const FCPStageSizing sizing = stageSizing(width(), height());
    const QSize content = QSizeF(sizing.contentWidth, sizing.contentHeight).toSize();
    if (sizing.scrolls) {
        if (!m_scroll) {
            m_scroll = new QScrollArea(this);
            m_scroll->setFrameShape(QFrame::NoFrame);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The size set by resize() below has to hold; a resizable widget would be fitted to
            // the viewport instead.
            m_scroll->setWidgetResizable(false);
            QPalette palette = m_scroll->palette();
            palette.setColor(QPalette::Window, FCPPanelPalette::background());
            m_scroll->setPalette(palette);
            m_arrangement->setParent(nullptr);
            // From here the scroll view owns the arrangement and would delete it along with
            // itself.
            m_scroll->setWidget(m_arrangement);
        }
        m_scroll->setGeometry(0, 0, content.width(), int(sizing.viewportHeight));
        // The scroll bar stands beside the arrangement, not over it: the arrangement takes the width
        // the bar leaves, so its trailing edge stays in sight.
        m_arrangement->resize(std::max(1, m_scroll->maximumViewportSize().width()), content.height());
        m_scroll->show();
    } else {
        if (m_scroll) {
            // Taking the widget out first hands ownership back, so deleting the scroll view leaves
            // the arrangement alive. It then becomes a direct child again.
            m_arrangement = m_scroll->takeWidget();
            delete m_scroll;
        }
        m_arrangement->setParent(this);
        m_arrangement->setGeometry(QRect(QPoint(0, 0), content));
        // Qt hides a widget when its parent changes, so it must be shown explicitly.
        m_arrangement->show();
    }
}

void FCPAdaptiveRoot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(false);
}

void FCPAdaptiveRoot::paintEvent(QPaintEvent *) { paintPanelBackground(this); }

} // namespace quorvel
