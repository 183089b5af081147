#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

QWidget *makeStageLayout(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, FCPLayoutStage stage,
                         const FCPStageExpansions &expansions)
{
    switch (stage) {
    case FCPLayoutStage::mini: return new FCPMiniLayout(model, bridge);
    case FCPLayoutStage::floor:
        return new FCPFloorLayout(model, *expansions.chatsExpanded, *expansions.assetsExpanded, bridge);
    case FCPLayoutStage::full:
        return new FCPFullLayout(model, *expansions.chatsExpanded, *expansions.assetsExpanded, bridge);
    }
    return nullptr;
}

void paintPanelBackground(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), FCPPanelPalette::background());
}

// The lines a text breaks into at a width, or none when a word is wider than the width.
std::optional<QStringList> wrappedLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    for (const WrappedTextLine &line : wrappedTextLines(text, font, width, -1, QTextOption::WordWrap)) {
        if (line.naturalWidth > width)
            return std::nullopt;
        lines.append(text.mid(line.start, line.length).trimmed());
    }
    return lines;
}

// The notice's words: at most two lines, shrinking to 0.7 of their size (kept whole in pixels)
// before the second line is cut with an ellipsis.
class ShrinkingNoticeLabel : public QLabel {
public:
    static constexpr int fullPixelSize = 13;
    static constexpr int maximumLines = 2;

    explicit ShrinkingNoticeLabel(QString text) : m_full(std::move(text))
    {
        setTextFormat(Qt::PlainText);
        setText(m_full);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const int smallest = int(std::ceil(fullPixelSize * 0.7));
        const int room = std::max(1, width());
        QFont font = this->font();
        for (int size = fullPixelSize; size >= smallest; --size) {
            font.setPixelSize(size);
            const auto lines = wrappedLines(m_full, font, room);
            if (lines && lines->size() <= maximumLines) {
                show(font, lines->join(QLatin1Char('\n')));
                return;
            }
        }
        show(font, cutToTwoLines(font, room));
    }

    QString cutToTwoLines(const QFont &font, int room) const
    {
        const QFontMetrics metrics(font);
        const auto lines = wrappedLines(m_full, font, room);
        if (!lines || lines->isEmpty())
            return metrics.elidedText(m_full, Qt::ElideRight, room);
        const QString rest = m_full.mid(m_full.indexOf(lines->first()) + lines->first().size()).trimmed();
        return lines->first() + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, room);
    }

    void show(const QFont &font, const QString &text)
    {
        if (this->font() != font)
            setFont(font);
        if (this->text() != text)
            setText(text);
    }

    QString m_full;
};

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
    auto *text = new ShrinkingNoticeLabel(tr("Please widen to chat"));
    QFont font = text->font();
    font.setPixelSize(ShrinkingNoticeLabel::fullPixelSize);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    setLabelColor(text, panelSecondary());
    text->setObjectName(QStringLiteral("notice"));
    text->setAlignment(Qt::AlignCenter);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text->setFixedHeight(ShrinkingNoticeLabel::maximumLines * text->fontMetrics().lineSpacing() + 2);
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
    arrange(true);
}

void FCPAdaptiveRoot::setStageLayoutFactory(StageLayoutFactory factory)
{
    m_factory = std::move(factory);
    arrange(true);
}

void FCPAdaptiveRoot::setBridge(FCPChromeBridge bridge)
{
    m_bridge = std::move(bridge);
    arrange(true);
}

FCPStageExpansions FCPAdaptiveRoot::expansions() const
{
    if (!m_choice || !std::holds_alternative<FCPLayoutStage>(*m_choice))
        return {};
    const auto defaults = accordionDefaults(std::get<FCPLayoutStage>(*m_choice));
    if (!defaults)
        return {};
    return {expansionBinding(m_chatsOverride, defaults->chatsExpanded),
            expansionBinding(m_assetsOverride, defaults->assetsExpanded)};
}

void FCPAdaptiveRoot::arrange(bool rebuild)
{
    const FCPStageChoice choice = chooseLayoutStage(width());
    // A change of stage replaces the arrangement at once, with no transition.
    if (rebuild || !m_choice || *m_choice != choice) {
        m_choice = choice;
        discardLater(m_scroll);
        m_scroll = nullptr; // the new arrangement gets a scroll view of its own if it needs one
        discardLater(m_arrangement);
        if (std::holds_alternative<FCPBelowFloorBand>(choice))
            m_arrangement = new FCPBelowFloorNotice;
        else
            m_arrangement = m_factory(m_model, m_bridge, std::get<FCPLayoutStage>(choice), expansions());
    }
    const FCPStageSizing sizing = stageSizing(width(), height());
    const QSize content = QSizeF(sizing.contentWidth, sizing.contentHeight).toSize();
    if (sizing.scrolls) {
        if (!m_scroll) {
            m_scroll = new QScrollArea(this);
            m_scroll->setFrameShape(QFrame::NoFrame);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_scroll->setWidgetResizable(false);
            QPalette palette = m_scroll->palette();
            palette.setColor(QPalette::Window, FCPPanelPalette::background());
            m_scroll->setPalette(palette);
            m_arrangement->setParent(nullptr);
            m_scroll->setWidget(m_arrangement);
        }
        m_scroll->setGeometry(0, 0, content.width(), int(sizing.viewportHeight));
        // The scroll bar stands beside the arrangement, not over it: the arrangement takes the width
        // the bar leaves, so its trailing edge stays in sight.
        m_arrangement->resize(std::max(1, m_scroll->maximumViewportSize().width()), content.height());
        m_scroll->show();
    } else {
        if (m_scroll) {
            m_arrangement = m_scroll->takeWidget();
            delete m_scroll;
        }
        m_arrangement->setParent(this);
        m_arrangement->setGeometry(QRect(QPoint(0, 0), content));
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
