/*
 * Turns a StatusInputs into a page: rebuild() makes a StatusScreenModel from the stored inputs,
 * clears the old content and adds the header, the hero, the row of cards and, when the model names
 * a remedy, its panel. The constructor and setInputs() both go through rebuild(). Busy changes
 * take a shorter path, through updateBusy(), which only enables or disables the remedy buttons and
 * leaves the widgets standing. The two paths share m_remedyButtons, plain pointers that are good
 * only for the content of the latest rebuild().
 */
#include "Quorvel/companion/screens/StatusView.h"

#include "Quorvel/companion/screens/StatusActions.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TooltipModifier.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

// The switch has no default label, so a compiler that checks switches can point out a tone added
// later; until it gets a case, such a tone comes out orange, like attention.
QRgb toneColour(StatusOverview::Tone tone)
{
    switch (tone) {
    case StatusOverview::Tone::ready:
        return Theme::Palette::green;
    case StatusOverview::Tone::working:
        return Theme::Palette::cyan;
    case StatusOverview::Tone::attention:
        break;
    }
    return Theme::Palette::orange;
}

// Blocked and unknown share the grey, so a card tells them apart by its symbol, and by the dimming
// healthCard() gives to blocked alone.
QRgb toneColour(StatusCardModel::Tone tone)
{
    switch (tone) {
    case StatusCardModel::Tone::ok:
        return Theme::Palette::green;
    case StatusCardModel::Tone::checking:
        return Theme::Palette::cyan;
    case StatusCardModel::Tone::attention:
        return Theme::Palette::orange;
    case StatusCardModel::Tone::blocked:
    case StatusCardModel::Tone::unknown:
        break;
    }
    return Theme::Palette::fg2;
}

// The five tones have five different symbols, so a card's state can be read without its colour.
QString toneSymbol(StatusCardModel::Tone tone)
{
    switch (tone) {
    case StatusCardModel::Tone::ok:
        return QStringLiteral("checkmark.circle.fill");
    case StatusCardModel::Tone::attention:
        return QStringLiteral("exclamationmark.triangle.fill");
    case StatusCardModel::Tone::blocked:
        return QStringLiteral("lock.fill");
    case StatusCardModel::Tone::checking:
        return QStringLiteral("ellipsis.circle");
    case StatusCardModel::Tone::unknown:
        break;
    }
    return QStringLiteral("questionmark.circle");
}

namespace {

// The symbol is drawn as text, so the font size sets how large it is. With wrapping off, the
// label's height does not depend on the width it is given.
QLabel *symbolLabel(const QString &symbol, QRgb colour, double size)
{
    auto *label = plainLabel(symbolGlyph(symbol), {size, QFont::Medium}, colour);
    label->setWordWrap(false);
    return label;
}

// The hero: the tone's chip, title and subtitle, on a gradient from the tone colour to clear.
class OverviewHero : public QWidget {
public:
    OverviewHero(const StatusOverview &overview, const std::function<void()> &openFinalCut)
        : m_colour(Theme::color(toneColour(overview.tone)))
    {
        setObjectName(QStringLiteral("OverviewHero"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(16);
        // The chip keeps its own size; the texts, added below with a stretch of 1, take the spare
        // width and so push the button, when there is one, to the right edge.
        row->addWidget(new IconChip(overview.systemImage, m_colour, 50));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(plainLabel(overview.title, Theme::Fonts::title, Theme::Colors::textPrimary));
        texts->addWidget(plainLabel(overview.subtitle, Theme::Fonts::body, Theme::Colors::textSecondary));
        row->addLayout(texts, 1);
        // In the other tones the hero has no button, and openFinalCut is not used.
        if (overview.tone == StatusOverview::Tone::ready)
            row->addWidget(new AppButton(QStringLiteral("Open Final Cut Pro"), QStringLiteral("film.fill"),
                                         AppButtonKind::primary, AppButtonSize::medium, false, openFinalCut));
        // The kit's blur, cast by the panel alone (not by its texts), as the cards cast theirs. The
        // panel lets the page show through, so the shadow falls only round it, never under it.
        new ShadowUnderlay(
            this, [] { return shadowReach(shadowRadius, shadowOffset); },
            [this](QPainter &painter) {
                // The clip is a ring: the panel's rectangle grown by the shadow's reach, less the
                // rounded panel itself. rect() is read at the time of painting, so the ring
                // follows the hero's size.
                QPainterPath around;
                around.addRect(QRectF(rect()).marginsAdded(QMarginsF(shadowReach(shadowRadius, shadowOffset))));
                painter.setClipPath(around.subtracted(roundedRectPath(QRectF(rect()), Theme::Radius::lg)));
                // The added 0.5 makes int() round instead of cutting off: 0.18 * 255 is 45.9,
                // which becomes 46.4 and then 46, not 45.
                paintRoundedShadow(painter, rect(), Theme::Radius::lg, QColor(0, 0, 0, int(0.18 * 255 + 0.5)),
                                   shadowRadius, shadowOffset);
            });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintTintedPanel(*this, m_colour, Theme::color(Theme::Colors::border), false);
    }

private:
    // Both the underlay's reach and the painting of the shadow use these two values. They are
    // static, so the lambda that captures nothing can read them.
    static constexpr double shadowRadius = 14;
    static constexpr QPointF shadowOffset{0, 4};
    QColor m_colour;
};

// Makes one card from top to bottom: chip and tone symbol, title and descriptor, then the status
// line. The card has no parent yet; the layout rebuild() adds it to takes it over.
QWidget *healthCard(const StatusCardModel &model)
{
    const QRgb colour = toneColour(model.tone);
    auto *card = new Surface(16, Theme::Radius::lg, Theme::Colors::surface, false);
    card->setObjectName(QStringLiteral("StatusHealthCard"));
    // The cards share one object name, so the model's id is what tells one from another.
    card->setProperty("cardId", model.id);
    card->setMinimumHeight(150);
    // Expanding, with the stretch of 1 that rebuild() gives a card, shares the row's width among
    // the cards, while the connectors keep their fixed width.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = card->contentLayout();
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(new IconChip(model.icon, Theme::color(colour), 36), 0, Qt::AlignTop);
    header->addStretch(1);
    header->addWidget(symbolLabel(toneSymbol(model.tone), colour, 15), 0, Qt::AlignTop);
    column->addLayout(header);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(model.title, Theme::Fonts::headline, Theme::Colors::textPrimary));
    texts->addWidget(plainLabel(model.descriptor, Theme::Fonts::caption, Theme::Palette::fg2));
    column->addLayout(texts);
    // Spare height goes here, so the status lines sit at the bottom and line up across the row
    // even when one card's descriptor wraps to more lines than another's.
    column->addStretch(1);
    auto *status = new QHBoxLayout;
    status->addWidget(symbolLabel(toneSymbol(model.tone), colour, 12));
    auto *label = plainLabel(model.statusLabel, Theme::Fonts::caption, colour);
    label->setObjectName(QStringLiteral("statusLabel"));
    status->addWidget(label, 1);
    column->addLayout(status);
    // The effect is set on the card and so fades its children with it. A widget holds one graphics
    // effect at a time: setting another on this card would replace the dimming.
    if (model.tone == StatusCardModel::Tone::blocked) {
        auto *dim = new QGraphicsOpacityEffect(card);
        dim->setOpacity(0.5);
        card->setGraphicsEffect(dim);
    }
    return card;
}

QWidget *chainConnector()
{
    auto *chevron = symbolLabel(QStringLiteral("chevron.compact.right"), Theme::Colors::textMuted, 16);
    chevron->setObjectName(QStringLiteral("ChainConnector"));
    chevron->setAlignment(Qt::AlignCenter);
    chevron->setFixedWidth(18);
    return chevron;
}

} // namespace

// The actions are held by reference and must outlive the page. The rebuild() at the end runs on
// default inputs, so the page has content before the first setInputs().
StatusView::StatusView(StatusActions &actions, std::function<void()> recheck, std::function<void()> openFinalCut,
                       QWidget *parent, ManagerTips *tips)
    : PageScaffold(parent), m_actions(actions), m_recheck(std::move(recheck)), m_openFinalCut(std::move(openFinalCut))
{
    connect(&m_actions, &StatusActions::busyChanged, this, &StatusView::updateBusy);
    // Made before rebuild(), which uses m_tip without a null check.
    m_tip = new TipPopover(this, tips ? *tips : ManagerTips::configure(), ManagerTip::statusReady(),
                           TipPopover::ArrowEdge::bottom);
    rebuild();
}

// Does not compare the inputs: even equal ones replace the page's widgets, so keep no pointer to
// them across a call.
void StatusView::setInputs(const StatusInputs &inputs)
{
    m_inputs = inputs;
    rebuild();
}

// Kept apart from the actions' own busy state, so that the end of one does not free the buttons
// while the other still runs.
void StatusView::setBusyElsewhere(bool busy)
{
    m_busyElsewhere = busy;
    updateBusy();
}

void StatusView::recheck()
{
    // Calling an empty std::function throws, so a page made without a callback ignores the press.
    if (m_recheck)
        m_recheck();
}

void StatusView::rebuild()
{
    clearContent();
    // Goes with clearContent(): updateBusy() would otherwise reach for buttons of the content just
    // removed.
    m_remedyButtons.clear();
    const StatusScreenModel model(m_inputs);

    auto *refresh = new AppButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                  AppButtonKind::secondary, AppButtonSize::medium, false, [this] { recheck(); });
    new TooltipModifier(refresh, QStringLiteral("Re-check Quorvel"), std::nullopt, std::nullopt);
    auto *header = new PageHeader(QStringLiteral("Status"), QStringLiteral("Is Quorvel ready to use?"), refresh);
    addContent(header);
    // Comes after addContent(), because setAnchor() walks up from the header through its parents
    // to watch for moves. A header not yet in the page would end that walk at itself.
    m_tip->setAnchor(header);
    addContent(new OverviewHero(model.overview(), m_openFinalCut));

    auto *chain = new QWidget;
    auto *row = new QHBoxLayout(chain);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const auto cards = model.cards();
    for (int i = 0; i < cards.size(); ++i) {
        // A connector goes before each card but the first, so five cards get four.
        if (i > 0)
            row->addWidget(chainConnector(), 0, Qt::AlignVCenter);
        row->addWidget(healthCard(cards[i]), 1);
    }
    addContent(chain);

    // Without a remedy there is no panel, the button list stays empty and updateBusy() has nothing
    // to do.
    if (const auto remedy = model.primaryRemedy()) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(plainLabel(remedy->message, Theme::Fonts::body, Theme::Colors::textSecondary));
        auto *buttons = new QHBoxLayout;
        for (const auto &action : remedy->actions) {
            // Copied for the click handler, which runs after the model and its remedy, both local
            // to this function, are gone.
            const StatusCommand command = action.command;
            auto *button = new AppButton(action.title, action.icon, action.kind, AppButtonSize::medium, false,
                                         [this, command] { m_actions.run(command); });
            m_remedyButtons << button;
            buttons->addWidget(button);
        }
        // Keeps the buttons at the left at their own width.
        buttons->addStretch(1);
        column->addLayout(buttons);
        auto *panel = new Card(remedy->pillarTitle, QStringLiteral("Here’s how to fix it"),
                               QStringLiteral("wrench.and.screwdriver.fill"), Theme::color(Theme::Palette::orange), 20,
                               true, content);
        panel->setObjectName(QStringLiteral("RemedyPanel"));
        addContent(panel);
    }
    // New buttons start enabled, so a rebuild during a repair has to apply the busy state again.
    updateBusy();
}

void StatusView::updateBusy()
{
    for (QWidget *button : m_remedyButtons)
        button->setEnabled(!m_actions.isBusy() && !m_busyElsewhere);
}

} // namespace quorvel
