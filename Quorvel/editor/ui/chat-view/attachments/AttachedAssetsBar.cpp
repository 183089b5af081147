/*
 * Builds a collapsible header over a row of asset chips and keeps both in step with the asset list
 * and the upload states. A new list is stored first, then the chips are matched to it by asset
 * key, then the header, the row's visibility and the diagnostic probe follow from it. Hover
 * previews hang on one flag that the bar copies into each chip. Toggling clears the flag at once,
 * and a delayed call sets it again after an expansion. A chip turns pointer events into its
 * highlight and a popover, which it owns itself.
 */
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"

#include "Quorvel/editor/ui/chat-view/attachments/AssetScrollDiagnosticView.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const QString kChatContentViewLogFile = QStringLiteral("ChatContentView.cpp");

void logAssetScroll(const QString &line)
{
    LoggingService::log({line}, QStringLiteral(" "), kChatContentViewLogFile);
}

QString chipBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The given font is copied, so its family and other traits carry over and just the size and weight
// change.
QFont chipFont(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

constexpr int kChipIcon = 14;

// The header's collapse toggle: a chevron while assets are attached, and the "Assets" pill.
class AssetsBarToggle : public QAbstractButton {
public:
    // The ticker is handed the test of whether the hover value is still moving; each hover change
    // kicks it so that the fade gets its frames.
    explicit AssetsBarToggle(QWidget *parent)
        : QAbstractButton(parent), m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
    {
        setFocusPolicy(Qt::NoFocus);
        setFont(chipFont(font(), textStylePixelSize(TextStyle::caption), QFont::DemiBold));
        setFixedHeight(22);
    }
    // Takes the whole state in one call. The size hint depends on whether assets are attached, so
    // the layout is told as well as the painting.
    void setLook(bool hasAssets, bool collapsed)
    {
        m_hasAssets = hasAssets;
        m_collapsed = collapsed;
        setEnabled(hasAssets);
        setToolTip(hasAssets ? QStringLiteral("Expand or collapse attached assets") : QStringLiteral("No assets attached"));
        // Emptied under the pointer: the hover and the pointing hand go at once.
        if (!hasAssets) {
            setHovered(false);
            unsetCursor();
        }
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // With assets, 16 goes to the chevron, which is drawn 10 wide with a gap of 6. The last 16
        // is the pill's padding, 8 on either side of the text. A text 40 wide gives 72 with assets
        // and 56 without.
        return {(m_hasAssets ? 16 : 0) + fontMetrics().horizontalAdvance(QStringLiteral("Assets")) + 16, 22};
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        // With nothing attached the toggle does nothing, so it takes no highlight and no pointing
        // hand.
        if (!m_hasAssets)
            return;
        setHovered(true);
        setCursor(Qt::PointingHandCursor);
    }
    void leaveEvent(QEvent *) override
    {
        setHovered(false);
        unsetCursor();
    }
    // Hidden, it never hears the pointer leave: it comes back at rest, the hand let go.
    void hideEvent(QHideEvent *event) override
    {
        QAbstractButton::hideEvent(event);
        m_hovered = false;
        // Set directly and not through a transition, since nobody would see the fade.
        m_hover.set(0);
        unsetCursor();
        update();
    }
    // The pill's fill eases between its rest and hover opacity over 0.12 s.
    void setHovered(bool hovered)
    {
        // Repeated calls with the same state must not start the fade again.
        if (hovered == m_hovered)
            return;
        m_hovered = hovered;
        transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.12});
        m_hoverFrames->kick();
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        if (m_hasAssets) {
            painter.setFont(chipFont(font(), 10, QFont::DemiBold));
            painter.setPen(SystemColors::secondaryText());
            painter.drawText(QRectF(0, 0, 10, height()), Qt::AlignCenter,
                             symbolGlyph(m_collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down")));
            x = 16;
        }
        // The pill is 20 high, centred in the widget's 22, and takes all the width the chevron
        // leaves.
        const QRectF pill(x, (height() - 20) / 2.0, width() - x, 20);
        // Without assets the fill stays at 0.1. With them it runs from 0.14 at rest to 0.24 under
        // the pointer, so a fade at half way gives 0.19. The clamp keeps it in that range whatever
        // the animated value does.
        const double opacity = !m_hasAssets ? 0.1 : 0.14 + (0.24 - 0.14) * std::clamp(m_hover.value(), 0.0, 1.0);
        painter.fillPath(roundedRectPath(pill, pill.height() / 2),
                         SystemColors::withOpacity(SystemColors::secondaryText(), opacity));
        painter.setFont(font());
        painter.setPen(m_hasAssets ? SystemColors::primaryText() : SystemColors::secondaryText());
        painter.drawText(pill, Qt::AlignCenter, QStringLiteral("Assets"));
    }

private:
    bool m_hasAssets = false;
    bool m_collapsed = false;
    bool m_hovered = false;
    AnimatedValue m_hover;
    FrameTicker *m_hoverFrames;
};

} // namespace

// ---- Chip ---------------------------------------------------------------------------------------

AttachmentChip::AttachmentChip(AssetModel asset, std::optional<UploadUIStatusModel> status, bool isHoverPreviewEnabled,
                               std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_asset(std::move(asset)), m_status(status), m_isHoverPreviewEnabled(isHoverPreviewEnabled),
      m_onRemove(std::move(onRemove)),
      m_uploadFrames(new FrameTicker(this, [this] { return m_status == UploadUIStatusModel::uploading; }))
{
    // The object names on the chip and its parts let other code find them by name.
    setObjectName(QStringLiteral("attachmentChip"));
    setFont(chipFont(font(), textStylePixelSize(TextStyle::caption), QFont::Normal));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removeAttachment"));
    m_remove->setAutoRaise(true);
    m_remove->setText(symbolGlyph(QStringLiteral("xmark.circle.fill")));
    m_remove->setFont(chipFont(font(), 12, QFont::DemiBold));
    m_remove->setFixedSize(kChipIcon + 2, kChipIcon + 2);
    m_remove->setStyleSheet(QStringLiteral("QToolButton { color: rgba(235,235,245,153); border: none; }"));
    // The callback may be empty, and the button then does nothing. The chip does not remove
    // itself: it goes when the bar is given a list without its asset.
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (m_onRemove)
            m_onRemove();
    });
    setFixedHeight(chipHeight);
    // A chip can be made with an upload already running, so the spinner is started here as well as
    // on a status change.
    m_uploadFrames->kick();
}

AttachmentChip::~AttachmentChip()
{
    // The popover is a window without a parent, so Qt does not delete it along with the chip. When
    // none is open the pointer is null and the delete does nothing.
    delete m_popover;
}

// The sum must match the steps in paintEvent, or names are cut while there is room. It comes to 60
// plus the name, or 80 with a status mark: a name measuring 50.2 counts as 51, giving 111 or 131.
QSize AttachmentChip::sizeHint() const
{
    // The name's whole width, rounded up: a width rounded down would cut a short name to "…".
    const int name = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_asset.displayFileName())));
    return {10 + kChipIcon + 6 + name + 6 + (m_status ? kChipIcon + 6 : 0) + kChipIcon + 10, chipHeight};
}

void AttachmentChip::setStatus(std::optional<UploadUIStatusModel> status)
{
    // The bar sends statuses to its chips again whether or not they changed, so an equal one costs
    // no layout or repaint.
    if (m_status == status)
        return;
    m_status = status;
    // A mark that appears or goes changes the wanted width by 20.
    updateGeometry();
    update();
    m_uploadFrames->kick();
}

// Switching off closes an open preview and drops the highlight. Switching on just stores the flag
// and opens nothing by itself.
void AttachmentChip::setHoverPreviewEnabled(bool enabled)
{
    m_isHoverPreviewEnabled = enabled;
    if (!enabled)
        setHovering(false);
}

// A failed upload outranks hovering, so such a chip keeps 0.18 under the pointer too.
double AttachmentChip::backgroundOpacity() const
{
    if (m_status == UploadUIStatusModel::failure)
        return 0.18;
    return m_isHovering ? 0.2 : 0.12;
}

// The pointer counts only while previews are on, so the highlight and the popover come and go
// together. The comparison is made after that gate, so a refused hover changes nothing.
void AttachmentChip::setHovering(bool hovering)
{
    const bool next = hovering && m_isHoverPreviewEnabled;
    if (m_isHovering == next)
        return;
    m_isHovering = next;
    presentPreview(next);
    update();
}

void AttachmentChip::presentPreview(bool shown)
{
    const QString name = m_asset.displayFileName();
    if (!shown) {
        if (m_popover) {
            logAssetScroll(QStringLiteral("[AssetScroll] Popover dismissed for: ") + name);
            // Deletion waits for the event loop, while the pointer is cleared right away. The next
            // hover therefore builds a new popover, and preview() may still return the old one
            // until the deletion has run.
            m_popover->deleteLater();
            m_popover = nullptr;
        }
        return;
    }
    if (m_popover)
        return;
    // A frameless tooltip window can reach beyond the scroll area, which would clip a child
    // widget. It is also shown without activation, so typing stays where it was.
    auto *popover = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    popover->setObjectName(QStringLiteral("attachmentPopover"));
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(0, 0, 0, 0);
    m_preview = new AttachmentHoverPreview(m_asset, popover);
    column->addWidget(m_preview);
    // The size must be settled before the move, as the position is computed from it.
    popover->adjustSize();
    // The popover is centred over the chip's top edge with a gap of 6. For a chip 100 wide at
    // (400, 300) and a popover of 200 by 150, the anchor is (450, 300) and the popover lands at
    // (350, 144).
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, 0));
    popover->move(anchor.x() - popover->width() / 2, anchor.y() - popover->height() - 6);
    popover->show();
    m_popover = popover;
    logAssetScroll(QStringLiteral("[AssetScroll] Popover appeared for: ") + name);
}

void AttachmentChip::enterEvent(QEnterEvent *)
{
    logAssetScroll(QStringLiteral("[AssetScroll] AttachmentChip.onHover: hovering=true, asset=") + m_asset.displayFileName() +
                   QStringLiteral(", hoverPreviewEnabled=") + chipBool(m_isHoverPreviewEnabled));
    setHovering(true);
}

void AttachmentChip::leaveEvent(QEvent *)
{
    logAssetScroll(QStringLiteral("[AssetScroll] AttachmentChip.onHover: hovering=false, asset=") + m_asset.displayFileName() +
                   QStringLiteral(", hoverPreviewEnabled=") + chipBool(m_isHoverPreviewEnabled));
    setHovering(false);
}

void AttachmentChip::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with its row, it never hears the pointer leave: its highlight and preview go now.
    setHovering(false);
}

void AttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = roundedRectPath(body, body.height() / 2);
    painter.fillPath(capsule, SystemColors::withOpacity(SystemColors::secondaryText(), backgroundOpacity()));
    painter.setPen(QPen(SystemColors::withOpacity(SystemColors::secondaryText(), 0.25), 1));
    painter.drawPath(capsule);

    qreal x = 10;
    const qreal iconTop = (height() - kChipIcon) / 2.0;
    painter.setFont(chipFont(font(), 12, QFont::Normal));
    painter.setPen(SystemColors::secondaryText());
    painter.drawText(QRectF(x, iconTop, kChipIcon, kChipIcon), Qt::AlignCenter,
                     symbolGlyph(AttachmentPreviewFacts::attachmentSymbolName(m_asset.type)));
    x += kChipIcon + 6;
    const qreal statusWidth = m_status ? kChipIcon + 6 : 0;
    // What is left for the name after the icon, the optional mark, the button and the gaps. A chip
    // 131 wide with a mark leaves 51, just what sizeHint set aside; a narrower chip cuts the name
    // in the middle.
    const qreal nameWidth = width() - x - 6 - statusWidth - kChipIcon - 10;
    painter.setFont(font());
    painter.setPen(SystemColors::primaryText());
    painter.drawText(QRectF(x, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font()).elidedText(m_asset.displayFileName(), Qt::ElideMiddle, nameWidth));
    x += nameWidth + 6;
    if (m_status) {
        const QRectF mark(x, iconTop, kChipIcon, kChipIcon);
        painter.setFont(chipFont(font(), 12, QFont::DemiBold));
        switch (*m_status) {
        case UploadUIStatusModel::uploading:
            paintSpinner(painter, mark.adjusted(1, 1, -1, -1), SystemColors::secondaryText(), 1.5);
            break;
        case UploadUIStatusModel::success:
            painter.setPen(SystemColors::green());
            painter.drawText(mark, Qt::AlignCenter, symbolGlyph(QStringLiteral("checkmark.circle")));
            break;
        case UploadUIStatusModel::failure:
            painter.setPen(SystemColors::orange());
            painter.drawText(mark, Qt::AlignCenter, symbolGlyph(QStringLiteral("exclamationmark.triangle")));
            break;
        }
        x += kChipIcon + 6;
    }
    // The button's box is one pixel larger on each side than its 14-pixel symbol slot, hence the
    // -1. In the chip 131 wide the slot starts at 107 and the button at 106. Placing it here keeps
    // it right of the mark as that comes and goes.
    m_remove->move(int(x) - 1, int(iconTop) - 1);
}

// ---- Bar ----------------------------------------------------------------------------------------

AttachedAssetsBar::AttachedAssetsBar(Inputs inputs, QWidget *addAssetsButton, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("attachedAssetsBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 0);
    header->setSpacing(8);
    // refreshHeader casts m_toggle back to this class without a check, so nothing else may be
    // stored there.
    auto *toggle = new AssetsBarToggle(this);
    toggle->setObjectName(QStringLiteral("assetsBarToggle"));
    m_toggle = toggle;
    connect(m_toggle, &QAbstractButton::clicked, this, &AttachedAssetsBar::toggleAssetsBarExpansion);
    header->addWidget(m_toggle);
    m_count = new QLabel(QStringLiteral("0"), this);
    m_count->setObjectName(QStringLiteral("assetsCount"));
    m_count->setFont(chipFont(font(), textStylePixelSize(TextStyle::caption2), QFont::Normal));
    m_count->setStyleSheet(QStringLiteral("color: rgba(235,235,245,153);"));
    header->addWidget(m_count);
    // The button sits beside the count, left of the stretch that fills the rest of the header.
    if (addAssetsButton)
        header->addWidget(addAssetsButton);
    header->addStretch(1);
    column->addLayout(header);

    // The row lives in a slot that opens and closes with it and clips it, so it can come down from
    // the top while it fades in.
    m_chipSlot = new SlideFadeSlot({SlideEdge::top, 1, {KitCurve::easeInOut, rowMotionSeconds}, true, true}, this);
    // Made without a parent, as is the content widget below; each gets one when it is handed to
    // its container, the content to the scroll area and the scroll area to the slot.
    m_chipScroll = new QScrollArea;
    m_chipScroll->setObjectName(QStringLiteral("attachedAssetsChipRow"));
    m_chipScroll->setFixedHeight(50);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipContent = new QWidget;
    m_chipContent->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipContent);
    m_chipLayout->setContentsMargins(12, 8, 12, 8);
    m_chipLayout->setSpacing(8);
    // The closing stretch keeps the chips at the left. rebuildChips takes it out with the other
    // items and has to add it again.
    m_chipLayout->addStretch(1);
    m_chipScroll->setWidget(m_chipContent);
    m_chipSlot->setContent(m_chipScroll);
    column->addWidget(m_chipSlot);
    // This touches the toggle, the count, the slot and the layout, so it has to follow their
    // creation.
    refreshHeader();
    // The bar starts expanded: its chips take the pointer once it has settled.
    scheduleHoverPreviews();
}

// The hash has no order of its own, so the list follows the order of the assets.
QList<AttachmentChip *> AttachedAssetsBar::chips() const
{
    QList<AttachmentChip *> ordered;
    for (const AssetModel &asset : m_assets)
        if (AttachmentChip *chip = m_chips.value(asset.assetKey))
            ordered.append(chip);
    return ordered;
}

// The list is stored first because both refreshes read it. The probe comes last, since
// refreshHeader may have just made or deleted it. A probe made in this call already holds the new
// count and queues no report; one that was there before reports the change.
void AttachedAssetsBar::setAttachedAssets(const QList<AssetModel> &assets)
{
    m_assets = assets;
    rebuildChips();
    refreshHeader();
    if (m_probe)
        m_probe->update(m_assets.size(), m_areHoverPreviewsEnabled);
}

// Asks for each chip's status again; without a callback the chips carry no mark.
void AttachedAssetsBar::refreshStatuses()
{
    for (AttachmentChip *chip : std::as_const(m_chips))
        chip->setStatus(m_inputs.uploadStatus ? m_inputs.uploadStatus(chip->asset()) : std::nullopt);
}

// Reuses chips by asset key, so a chip that stays keeps its hover state and open preview. Going
// from A, B to B, C takes B out of the old hash, builds C, and leaves A behind to be deleted.
void AttachedAssetsBar::rebuildChips()
{
    QHash<QUuid, AttachmentChip *> kept;
    // The chips stay (kept ones are re-added below); only their layout items go.
    while (QLayoutItem *item = m_chipLayout->takeAt(0))
        delete item;
    for (const AssetModel &asset : std::as_const(m_assets)) {
        // A key that comes up twice gets one chip, at its first place.
        if (kept.contains(asset.assetKey))
            continue;
        // Taking the chip out of the old hash marks it as still wanted; whatever remains there
        // after the loop belongs to assets that are gone.
        AttachmentChip *chip = m_chips.take(asset.assetKey);
        if (!chip) {
            // The chip starts with the bar's current preview flag, so one added while previews are
            // off stays quiet until the bar switches them on.
            chip = new AttachmentChip(
                asset, std::nullopt, m_areHoverPreviewsEnabled,
                [this, asset] {
                    if (m_inputs.removeAttachedAsset)
                        m_inputs.removeAttachedAsset(asset);
                },
                m_chipContent);
        }
        chip->setStatus(m_inputs.uploadStatus ? m_inputs.uploadStatus(asset) : std::nullopt);
        kept.insert(asset.assetKey, chip);
        m_chipLayout->addWidget(chip);
    }
    // Stands in for the stretch removed with the old items.
    m_chipLayout->addStretch(1);
    for (AttachmentChip *gone : std::as_const(m_chips))
        delete gone;
    m_chips = kept;
}

// Brings everything that depends on the list and the collapsed flag up to date. The row shows only
// when there are assets and the bar is expanded. The toggle asks for animation; a changed list
// does not.
void AttachedAssetsBar::refreshHeader(bool animated)
{
    const bool hasAssets = !m_assets.isEmpty();
    static_cast<AssetsBarToggle *>(m_toggle)->setLook(hasAssets, m_isCollapsed);
    m_count->setText(QString::number(m_assets.size()));
    const bool showsRow = hasAssets && !m_isCollapsed;
    // A shown row carries a probe of its own; a hidden one none.
    if (showsRow && !m_probe) {
        // The probe is a child of the content but is not put in its layout, so it takes no spacing
        // between chips.
        m_probe = new AssetScrollDiagnosticView(m_assets.size(), m_areHoverPreviewsEnabled, m_chipContent);
        // A child added to a parent that is already visible stays hidden until it is shown, and
        // the show event is what sets off its first report.
        m_probe->show();
    } else if (!showsRow && m_probe) {
        // The guarded pointer turns null here, so the next time the row appears a new probe is
        // made and reports afresh.
        delete m_probe;
    }
    m_chipSlot->setPresent(showsRow, animated);
    layout()->setContentsMargins(0, 0, 0, hasAssets && !m_isCollapsed ? 6 : 4);
}

void AttachedAssetsBar::toggleAssetsBarExpansion()
{
    if (m_assets.isEmpty())
        return;
    // Read before the flag flips: a bar that is collapsed now is about to expand.
    const bool isExpanding = m_isCollapsed;
    logAssetScroll(QStringLiteral("[AssetScroll] toggleAssetsBarExpansion: isExpanding=") + chipBool(isExpanding) +
                   QStringLiteral(", assetCount=") + QString::number(m_assets.size()) +
                   QStringLiteral(", hoverPreviewsEnabled=") + chipBool(m_areHoverPreviewsEnabled));
    // A switch-on left from an earlier expansion must not fire during this one, and open previews
    // close before the row starts to move.
    m_hoverEnable.cancel();
    setHoverPreviewsEnabled(false);
    m_isCollapsed = !m_isCollapsed;
    if (isExpanding)
        scheduleHoverPreviews();
    refreshHeader(true);
}

// On the process clock: previews come on 220 ms after the latest expansion, if still expanded.
void AttachedAssetsBar::scheduleHoverPreviews()
{
    // The collapsed flag is read when the call fires, not when it is scheduled.
    m_hoverEnable.start(hoverPreviewEnableDelay, [this] {
        if (!m_isCollapsed)
            setHoverPreviewsEnabled(true);
    });
}

// Nothing is scheduled in place of the dropped call, so previews stay off until the bar is next
// expanded.
void AttachedAssetsBar::disableHoverPreviews()
{
    m_hoverEnable.cancel();
    setHoverPreviewsEnabled(false);
}

void AttachedAssetsBar::setHoverPreviewsEnabled(bool enabled)
{
    m_areHoverPreviewsEnabled = enabled;
    for (AttachmentChip *chip : std::as_const(m_chips))
        chip->setHoverPreviewEnabled(enabled);
    // The count is passed unchanged, so the probe just records the flag and writes no report.
    if (m_probe)
        m_probe->update(m_assets.size(), enabled);
}

} // namespace quorvel
