/*
 * Draws the two kinds of row in the asset list: an event group's header, which reports clicks
 * through callbacks, and an asset with a hover fill and a thumbnail preview. An asset's preview
 * runs from setHovering() through a debounce in schedulePreview() to the asynchronous
 * loadPreview(), and setPreview() shows each state. m_previewGeneration ties these steps together:
 * scheduling and cancelling both advance it, and a step holding an older number gives up. The
 * popover reads m_previewState through a pointer, so the state is written before the popover is
 * sized or shown.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPPopoverPlacement.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "platform/foundation/TextUtilities.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace quorvel {

namespace {

// Replaces the colour's alpha and does not scale it, so passing 1 gives an opaque colour whatever
// alpha it had.
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Label and button share one fixed width, so glyphs of different widths still line up from row to
// row.
FCPStyledButton *symbolButton(const QString &symbol, double size, QFont::Weight weight, const QColor &color, int width,
                              std::function<void()> action)
{
    QLabel *label = makePanelLabel(symbolGlyph(symbol), size, weight, color);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(width);
    auto *button = new FCPStyledButton(FCPButtonStyle::plain(), label, std::move(action));
    button->setFixedWidth(width);
    return button;
}

} // namespace

// A path alone is enough: a group with an empty name but a non-blank path gets an inclusion
// button, though eventGroupTitle() calls it "Other media".
bool eventGroupHasEvent(const FCPAssetEventGroup &group)
{
    return !group.eventName.isEmpty() || !Text::isBlank(group.eventPath.value_or(QString()));
}

QString eventGroupCountText(const FCPAssetEventGroup &group)
{
    // Skipped wins over any counts the group carries.
    if (group.isSkipped)
        return QStringLiteral("Skipped");
    // With 3 of 5 analyzable assets done this reads "3/5"; with no analyzable assets the items are
    // counted instead, as "1 asset" or "4 assets".
    if (group.analyzableTotalCount != 0)
        return QString::number(group.analyzedCount) + QLatin1Char('/') + QString::number(group.analyzableTotalCount);
    const qsizetype count = group.items.size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" asset") : QStringLiteral(" assets"));
}

QString eventGroupTitle(const FCPAssetEventGroup &group)
{
    return group.eventName.isEmpty() ? QStringLiteral("Other media") : group.eventName;
}

// The order decides: an item that is both skipped and analyzed looks skipped, and only that look
// dims the row.
FCPAssetStateLook assetStateLook(const QuorvelFinalCutAssetAnalysisReply::Item &item)
{
    if (item.isSkipped)
        return {QStringLiteral("minus.circle.fill"), FCPAssetStateLook::Tone::skipped, 0.6};
    if (item.isAnalyzed)
        return {QStringLiteral("checkmark.circle.fill"), FCPAssetStateLook::Tone::analyzed, 1};
    return {QStringLiteral("circle.dashed"), FCPAssetStateLook::Tone::pending, 1};
}

QString assetRowTooltip(const QuorvelFinalCutAssetAnalysisReply::Item &item)
{
    return item.relativePath + QLatin1Char('\n') + item.detailText + QStringLiteral("\nDouble-click to open in QuickTime.");
}

// isExpanded only picks the chevron drawn at construction. A click on the fold or inclusion button
// runs the caller's callback, and the symbols here are not redrawn by it.
FCPEventGroupRow::FCPEventGroupRow(FCPAssetEventGroup group, bool isExpanded, std::function<void()> onToggleFold,
                                   std::function<void()> onToggleInclusion, QWidget *parent)
    : QWidget(parent)
    , m_group(std::move(group))
    , m_onToggleFold(std::move(onToggleFold))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    // The fold callback is copied, not moved, because mouseReleaseEvent() calls the member too.
    m_fold = symbolButton(isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9, QFont::Bold,
                          panelSecondary(), 12, m_onToggleFold);
    m_fold->setObjectName(QStringLiteral("fold"));
    row->addWidget(m_fold);
    const bool skipped = m_group.isSkipped;
    if (eventGroupHasEvent(m_group)) {
        m_inclusion = symbolButton(skipped ? QStringLiteral("square") : QStringLiteral("checkmark.square.fill"), 12,
                                   QFont::DemiBold, skipped ? panelSecondary() : panelAccent(), 12,
                                   std::move(onToggleInclusion));
        hoverTooltip(m_inclusion, skipped ? QStringLiteral("Skipped. Click to include.")
                                          : QStringLiteral("Included. Click to skip."));
        row->addWidget(m_inclusion);
    } else {
        // As wide as the inclusion button, so the folder symbols of groups with and without an
        // event stay aligned.
        auto *placeholder = new QWidget;
        placeholder->setFixedSize(12, 12);
        row->addWidget(placeholder);
    }
    row->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("folder")), 11, QFont::DemiBold,
                                  withAlpha(panelSecondary(), skipped ? 0.55 : 1)));
    // The stretch gives the title the spare width, so a long name is elided before the count is
    // squeezed.
    row->addWidget(makeMiddleElidedLabel(eventGroupTitle(m_group), 11, QFont::DemiBold, skipped ? panelSecondary() : panelPrimary()), 1);
    row->addSpacing(6);
    row->addWidget(makePanelLabel(countText(), 10, QFont::Medium, panelSecondary()));
}

QString FCPEventGroupRow::countText() const { return eventGroupCountText(m_group); }

// Qt sends the release here even when the pointer was dragged off the row after the press; the
// rect test drops such a release, which lets the user back out of a click.
void FCPEventGroupRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A click anywhere outside the two buttons folds the group too.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onToggleFold)
        m_onToggleFold();
}

// Members are initialised in declaration order, so m_item must stay declared before m_popover,
// which reads its name. The popover also keeps the address of m_previewState and follows later
// changes without being handed them.
FCPAssetRow::FCPAssetRow(QuorvelFinalCutAssetAnalysisReply::Item item, std::optional<QString> workspacePath,
                         std::function<void(const QString &)> onOpen, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_workspacePath(std::move(workspacePath))
    , m_onOpen(std::move(onOpen))
    , m_ticker(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
    , m_previewDebounce(this)
    , m_popover(new FCPAssetThumbnailPreviewPopover(m_item.displayName, &m_previewState, this))
{
    // Shown beside the row without taking the pointer or the keyboard from it.
    m_popover->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    m_popover->setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_Hover);
    const FCPAssetStateLook look = assetStateLook(m_item);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    QColor toneColor = look.tone == FCPAssetStateLook::Tone::skipped ? withAlpha(panelSecondary(), 0.82)
                       : look.tone == FCPAssetStateLook::Tone::analyzed ? SystemColors::withOpacity(SystemColors::green(), 0.9)
                                                                         : SystemColors::withOpacity(SystemColors::orange(), 0.9);
    QLabel *state = makePanelLabel(symbolGlyph(look.symbol), 11, QFont::DemiBold, toneColor);
    state->setFixedWidth(14);
    state->setAlignment(Qt::AlignCenter);
    row->addWidget(state);
    auto *name = makeMiddleElidedLabel(m_item.displayName, 11, QFont::DemiBold, m_item.isSkipped ? panelSecondary() : panelPrimary());
    // Medium replaces the DemiBold passed above, so asset names look lighter than event titles.
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    row->addWidget(name, 1);
    row->addSpacing(6);
    row->addWidget(makePanelLabel(m_item.statusLabel, 10, QFont::Medium, panelSecondary()));
    // The effect fades the whole row, child labels included, on top of their own alpha: a skipped
    // item's state symbol ends at about 0.82 * 0.6 = 0.49.
    if (look.rowOpacity < 1) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(look.rowOpacity);
        setGraphicsEffect(effect);
    }
    hoverTooltip(this, assetRowTooltip(m_item));
}

void FCPAssetRow::setHovering(bool hovering)
{
    m_isHovering = hovering;
    m_hover.animateTo(hovering ? 1 : 0, {KitCurve::easeInOut, 0.12});
    // Kicked after animateTo(), because the ticker's callback asks whether m_hover has settled.
    m_ticker->kick();
    if (hovering)
        schedulePreview();
    else
        cancelPreview();
}

// For a row that replaces an earlier one of the same item while the pointer rests on it. The hover
// fill starts at full strength, so the swap does not flicker; a different item, or a row that was
// not hovered, takes nothing over.
void FCPAssetRow::continueFrom(const FCPAssetRow &previous)
{
    if (!previous.m_isHovering || previous.m_item.id != m_item.id)
        return;
    m_isHovering = true;
    m_hover.set(1);
    update();
    // Only a finished state can be taken over at once. A fetch still loading delivers to the
    // previous row, so this row has to schedule its own.
    const bool settled = std::holds_alternative<FCPAssetThumbnailPreview::Ready>(previous.m_previewState) ||
                         std::holds_alternative<FCPAssetThumbnailPreview::Unavailable>(previous.m_previewState);
    if (previous.m_isPreviewPresented && settled)
        setPreview(previous.m_previewState);
    else
        schedulePreview();
}

// The order matters: the state determines the popover's size, the size its place, and placing it
// before show() avoids a visible jump. The final update() repaints a popover that is already open,
// as when Loading turns into Ready, since show() does nothing then.
void FCPAssetRow::setPreview(FCPAssetThumbnailPreviewState state)
{
    m_previewState = std::move(state);
    m_isPreviewPresented = true;
    m_popover->adjustSize();
    // Beside the row's trailing edge, or its leading edge in a panel docked at the screen's right.
    placePopover(m_popover, this, FCPPopoverEdge::trailing);
    m_popover->show();
    m_popover->update();
}

void FCPAssetRow::schedulePreview()
{
    // If this hover takes number 5 and the pointer leaves, cancelPreview() moves the counter to 6,
    // and whatever still carries 5 is ignored.
    const quint64 generation = ++m_previewGeneration;
    std::optional<QString> path;
    if (m_workspacePath)
        path = Text::trimmingWhitespaceAndNewlines(*m_workspacePath);
    // A pointer sweeping across the list sends nothing: only one that rests asks.
    m_previewDebounce.start(hoverDebounce, [this, generation, path] {
        if (generation != m_previewGeneration)
            return;
        // A missing path and one of whitespace alone both end here, without a request to the
        // service.
        if (!path || path->isEmpty()) {
            setPreview(FCPAssetThumbnailPreview::Unavailable{QStringLiteral("Final Cut workspace is not ready.")});
            return;
        }
        setPreview(FCPAssetThumbnailPreview::Loading{});
        // A QCoro task starts at once and keeps running after its handle goes out of scope, so the
        // fetch survives the end of this callback.
        auto loading = loadPreview(generation, *path);
    });
}

// The path is taken by value because the coroutine outlives its caller, and a reference could
// dangle after the suspension.
QCoro::Task<> FCPAssetRow::loadPreview(quint64 generation, QString workspacePath)
{
    // The row may be destroyed during the wait, so self has to be tested before any member is read
    // again.
    QPointer<FCPAssetRow> self(this);
    auto fetching = FCPAssetThumbnailPreviewService::shared().preview(std::move(workspacePath), m_item.id,
                                                                      previewMaxPixelSize);
    FCPAssetThumbnailPreviewState state = co_await std::move(fetching);
    // A row that was left, changed or closed meanwhile drops the late result.
    if (!self || generation != m_previewGeneration)
        co_return;
    setPreview(std::move(state));
}

// Both steps are needed: cancelling the debounce stops a request not yet sent, while advancing the
// generation discards the answer to one already under way. Calling this with nothing pending does
// no harm.
void FCPAssetRow::cancelPreview()
{
    ++m_previewGeneration;
    m_previewDebounce.cancel();
    m_isPreviewPresented = false;
    m_previewState = FCPAssetThumbnailPreview::Idle{};
    m_popover->hide();
}

// The popover is a window of its own, so Qt does not hide it along with the row.
void FCPAssetRow::hideEvent(QHideEvent *event)
{
    cancelPreview();
    QWidget::hideEvent(event);
}

void FCPAssetRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A preview taken over before the row was laid out stands beside where it is now.
    if (m_isPreviewPresented)
        placePopover(m_popover, this, FCPPopoverEdge::trailing);
}

// A relayout that shifts the row does not carry the popover along, so it is placed again.
void FCPAssetRow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_isPreviewPresented)
        placePopover(m_popover, this, FCPPopoverEdge::trailing);
}

void FCPAssetRow::paintEvent(QPaintEvent *)
{
    const double hover = m_hover.value();
    if (hover <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The alpha follows the easing: halfway through, at 0.5, the fill is drawn at 0.035.
    painter.fillPath(roundedRectPath(rect(), 6), whiteAt(0.07 * hover));
}

void FCPAssetRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void FCPAssetRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void FCPAssetRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    // Closes the preview before the asset opens and drops any pending fetch. The hover fill stays,
    // as the pointer is still on the row.
    cancelPreview();
    if (m_onOpen)
        m_onOpen(m_item.id);
}

} // namespace quorvel
