/*
 * Builds the pieces of an effect list: a slider that maps whole ticks onto a range of doubles, the
 * card around it, the header row and the list that rebuilds its cards. While the handle is held,
 * ticks pass through valueAt to onMove; edits made without a drag arrive with the base slider's
 * committed signal, which calls onMove and then onRelease. In the other direction, showValue turns
 * a value into a tick without signalling. Card and header connect none of their buttons here,
 * which leaves that to callers.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTitleButton.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The slider's resolution whatever its range: over 0 to 1 one tick is 0.001, over -100 to 100 it
// is 0.2.
constexpr int effectSliderTicks = 1000;

} // namespace

QPushButton *inspectorHeaderButton(const QString &title, QWidget *parent)
{
    return new InspectorTitleButton(title, InspectorTitleButton::borderedInset, parent);
}

InspectorRangeSlider::InspectorRangeSlider(double lower, double upper, QWidget *parent)
    : InspectorSlider(parent)
    , m_lower(lower)
    , m_upper(upper)
{
    QSlider::setRange(0, effectSliderTicks);
    connect(this, &QSlider::valueChanged, this, [this](int tick) {
        // Changes made while the handle is up are left to the committed handler below, so they are
        // not reported twice.
        if (onMove && isSliderDown())
            onMove(valueAt(tick));
    });
    // Keyboard, wheel and page steps move the value at once and end their own "drag" with it.
    connect(this, &InspectorSlider::committed, this, [this](bool endsDrag) {
        // A real drag has already reported its values through valueChanged, so only its release is
        // passed on.
        if (onMove && !endsDrag)
            onMove(valueAt(value()));
        if (onRelease)
            onRelease();
    });
}

void InspectorRangeSlider::setRange(double lower, double upper)
{
    // Only the mapping changes: the handle keeps its tick, which now stands for another value,
    // until showValue is called. With tick 500, going from 0..1 to 0..4 turns 0.5 into 2.
    m_lower = lower;
    m_upper = upper;
}

double InspectorRangeSlider::valueAt(int tick) const
{
    return m_lower + (m_upper - m_lower) * double(tick) / effectSliderTicks;
}

void InspectorRangeSlider::showValue(double value)
{
    // An update from outside must not pull the handle away from the user in mid-drag.
    if (isSliderDown())
        return;
    const double span = m_upper - m_lower;
    // For a range of -1 to 1, the value 0.5 gives 1.5 / 2 = 0.75, so tick 750. An empty or
    // reversed range and a NaN or infinite value go to tick 0, which avoids a division by zero and
    // rounding a non-number.
    const double fraction = span > 0 && std::isfinite(value) ? std::clamp((value - m_lower) / span, 0.0, 1.0) : 0.0;
    const QSignalBlocker blocker(this);
    setValue(int(std::lround(fraction * effectSliderTicks)));
}

InspectorEffectCard::InspectorEffectCard(QUuid id, QWidget *title, const QString &removeTooltip, QWidget *parent)
    : InspectorCardSurface(parent)
    , m_id(id)
{
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(8, 6, 8, 6);
    m_body->setSpacing(8);

    m_titleRow = new QHBoxLayout;
    // The card becomes the title's parent and so deletes it; the title must not be null.
    title->setParent(this);
    m_titleRow->addWidget(title);
    m_titleRow->addStretch(1);
    m_remove = new QToolButton(this);
    InspectorRows::makeBorderless(m_remove);
    m_remove->setText(symbolGlyph(QStringLiteral("trash")));
    m_remove->setToolTip(removeTooltip);
    m_titleRow->addWidget(m_remove);
    m_body->addLayout(m_titleRow);

    m_slider = new InspectorRangeSlider(0, 1, this);
    m_body->addWidget(m_slider);

    auto *valueRow = new QHBoxLayout;
    m_value = footnote(this);
    valueRow->addWidget(m_value);
    valueRow->addStretch(1);
    m_reset = new InspectorTitleButton(QStringLiteral("Reset"), InspectorTitleButton::borderlessInset, this);
    m_reset->setFlat(true);
    valueRow->addWidget(m_reset);
    m_body->addLayout(valueRow);
}

QLabel *InspectorEffectCard::footnote(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(10));
    label->setFont(font);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    return label;
}

InspectorEffectListHeader InspectorEffectListHeader::make(QWidget *owner, const QString &title, const QString &autoTooltip,
                                                          const QString &addSymbol, const QString &addTitle,
                                                          const QString &clearAllName)
{
    InspectorEffectListHeader header;
    // The row has no parent yet: the caller puts it into a layout, while the widgets in it belong
    // to the owner.
    header.row = new QHBoxLayout;
    header.row->setSpacing(InspectorMetrics::rowSpacing);
    header.row->addWidget(InspectorRows::captionLabel(title, owner));
    header.row->addStretch(1);
    // Each title is led by its symbol; the accessible names stay the plain titles.
    header.autoButton = inspectorHeaderButton(symbolTitle(QStringLiteral("wand.and.stars"), QStringLiteral("Auto")), owner);
    header.autoButton->setAccessibleName(QStringLiteral("Auto"));
    header.autoButton->setToolTip(autoTooltip);
    header.row->addWidget(header.autoButton);
    header.progress = new SpinnerView(16, QColor(195, 198, 220), owner);
    header.row->addWidget(header.progress);
    header.menu = new QMenu(owner);
    header.add = InspectorRows::menuButton(addSymbol, addTitle, header.menu, owner);
    header.add->setFixedWidth(InspectorMetrics::filterHeaderLeadingWidth);
    header.row->addWidget(header.add);
    header.clearAll = inspectorHeaderButton(QStringLiteral("Clear All"), owner);
    header.clearAll->setObjectName(clearAllName);
    header.row->addWidget(header.clearAll);
    return header;
}

void InspectorEffectCardList::sync(const QList<QUuid> &ids, bool force,
                                   const std::function<InspectorEffectCard *(qsizetype)> &make)
{
    // Order counts too, so swapped rows rebuild the list. With equal ids the cards stay, and new
    // values in them are the caller's to show.
    if (ids == m_ids && !force)
        return;
    // Deleted at once, which also takes them out of the layout; pointers read from cards() before
    // this are dangling afterwards.
    for (InspectorEffectCard *card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    m_ids = ids;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        InspectorEffectCard *card = make(i);
        m_layout->addWidget(card);
        m_cards.append(card);
    }
}

} // namespace quorvel
