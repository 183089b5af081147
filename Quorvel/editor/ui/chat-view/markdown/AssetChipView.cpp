/*
 * Draws one capsule for an asset path inside a chat message and opens a preview of the asset on a
 * left click. What it shows derives from the reference and the optional resolved asset, both taken
 * at construction, and from a guarded pointer to the preview host. state() combines the last two;
 * the constructor reads it once for the cursor and the tooltip, while openPreview() checks both
 * again at the click. sizeHint() and paintEvent() use the same fonts, padding and spacing and have
 * to change together.
 */
#include "Quorvel/editor/ui/chat-view/markdown/AssetChipView.h"

#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentHoverPreview.h"
#include "Quorvel/editor/ui/chat-view/markdown/InlineFlowLayout.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 4;
constexpr int chipItemSpacing = 4;

// An empty type means that no asset was resolved and the path gave no type either; it gets the
// question mark document.
QString chipSymbol(std::optional<AssetModelType> type)
{
    if (!type)
        return QStringLiteral("doc.questionmark");
    return AttachmentPreviewFacts::attachmentSymbolName(*type);
}

QColor chipTint(AssetModelType type)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a type is added. Until it has a case, such a type gets the grey below, as the text
    // kinds do.
    switch (type) {
    case AssetModelType::video:
        return SystemColors::blue();
    case AssetModelType::audio:
        return SystemColors::green();
    case AssetModelType::image:
        return SystemColors::orange();
    case AssetModelType::sticker:
        return SystemColors::purple();
    case AssetModelType::text:
    case AssetModelType::subtitle:
    case AssetModelType::caption:
        break;
    }
    return SystemColors::secondaryText();
}

} // namespace

AssetChipView::AssetChipView(AssetPathReference reference, std::optional<AssetModel> resolvedAsset,
                             SwiftUIWindowHost *previewWindowHost, QWidget *parent)
    : QWidget(parent)
    , m_reference(std::move(reference))
    , m_resolvedAsset(std::move(resolvedAsset))
    , m_previewWindowHost(previewWindowHost)
{
    setAttribute(Qt::WA_Hover);
    // Fixed in both directions: a layout gets no leave to stretch or squeeze the chip away from
    // sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only a chip that opens something shows the pointing hand; Qt keeps enter and leave balanced.
    if (state() == State::previewable)
        setCursor(Qt::PointingHandCursor);
    hoverTooltip(this, tooltipText());
    // paintEvent() centres the name vertically, so its baseline lies half the spare height plus
    // the ascent below the top. With a name font 15 high, an ascent of 12 and a lower icon font,
    // the hint is 23 high, top is 4 and the baseline 16. Without this property InlineFlowLayout
    // would stand the chip's bottom edge on the text baseline.
    const int nameHeight = QFontMetrics(nameFont()).height();
    const int top = (sizeHint().height() - nameHeight) / 2;
    setProperty(InlineFlowLayout::firstBaselineKey, top + QFontMetrics(nameFont()).ascent());
}

// A missing asset decides first, whether or not there is a host. The host is held by a QPointer,
// so the answer can go from previewable to referenceOnly when the host is destroyed.
AssetChipView::State AssetChipView::state() const
{
    if (!m_resolvedAsset)
        return State::missing;
    return m_previewWindowHost ? State::previewable : State::referenceOnly;
}

QString AssetChipView::symbolName() const
{
    // The resolved asset's own type wins over the one inferred from the path.
    return chipSymbol(m_resolvedAsset ? std::optional(m_resolvedAsset->type) : m_reference.inferredType);
}

// A missing asset stays grey even when its type could be inferred; only the symbol shows that
// guess.
QColor AssetChipView::tintColor() const
{
    return m_resolvedAsset ? chipTint(m_resolvedAsset->type) : SystemColors::secondaryText();
}

double AssetChipView::fillOpacity() const { return m_resolvedAsset ? 0.15 : 0.08; }
double AssetChipView::strokeOpacity() const { return m_resolvedAsset ? 0.3 : 0.15; }
double AssetChipView::chipOpacity() const { return m_resolvedAsset ? 1.0 : 0.6; }

QString AssetChipView::tooltipText() const
{
    switch (state()) {
    case State::missing:
        return QStringLiteral("Asset not found: ") + m_reference.path;
    case State::referenceOnly:
        return QStringLiteral("Asset reference: ") + m_reference.path;
    case State::previewable:
        break;
    }
    return QStringLiteral("Click to preview ") + m_reference.displayFileName;
}

QFont AssetChipView::iconFont()
{
    QFont font = Theme::font(Theme::Fonts::body);
    font.setPixelSize(11);
    return font;
}

QFont AssetChipView::nameFont()
{
    QFont font = Theme::font(Theme::Fonts::bodyMedium);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QSize AssetChipView::sizeHint() const
{
    const QFontMetrics icon(iconFont());
    const QFontMetrics name(nameFont());
    const int width = icon.horizontalAdvance(symbolGlyph(symbolName())) + chipItemSpacing
                    + name.horizontalAdvance(m_reference.displayFileName);
    // An icon 12 wide and a name 80 wide give 12 + 4 + 80 = 96, and 112 with the padding on both
    // sides.
    return QSize(width + 2 * chipPaddingX, std::max(icon.height(), name.height()) + 2 * chipPaddingY);
}

void AssetChipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(chipOpacity());
    const QColor tint = tintColor();
    QPainterPath capsule;
    // Half a pixel inwards, so the one-pixel outline, centred on its path, stays inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor fill = tint;
    fill.setAlphaF(float(fillOpacity()));
    painter.fillPath(capsule, fill);
    QColor stroke = tint;
    stroke.setAlphaF(float(strokeOpacity()));
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(capsule);

    painter.setPen(m_resolvedAsset ? tint : SystemColors::secondaryText());
    // Measured as sizeHint() measures, so a chip at its ideal width never truncates its name.
    const QRect content = rect().adjusted(chipPaddingX, chipPaddingY, -chipPaddingX, -chipPaddingY);
    const QString glyph = symbolGlyph(symbolName());
    const int iconWidth = QFontMetrics(iconFont()).horizontalAdvance(glyph);
    painter.setFont(iconFont());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, glyph);
    painter.setFont(nameFont());
    const QRect nameArea = content.adjusted(iconWidth + chipItemSpacing, 0, 0, 0);
    const QFontMetrics name(nameFont());
    // The middle is cut out, which keeps the start of the name and its extension readable.
    const QString shown = name.horizontalAdvance(m_reference.displayFileName) <= nameArea.width()
                            ? m_reference.displayFileName
                            : name.elidedText(m_reference.displayFileName, Qt::ElideMiddle, nameArea.width());
    painter.drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
}

void AssetChipView::mousePressEvent(QMouseEvent *event)
{
    // Taken here, so the views around the chip do not see the click.
    event->accept();
}

void AssetChipView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The release can arrive with the pointer outside the chip, since Qt sends it to the widget
    // that was pressed. Dragging off before letting go therefore cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPreview();
}

// The widget is made without a parent, so the caller has to pass it on to an owner; openPreview()
// hands it to the host.
QWidget *AssetChipView::previewContent(const AssetModel &asset)
{
    // The asset itself: a video or sound plays from the start, a picture shows fitted.
    auto *content = new AssetPlayerView(asset.playbackFileURL(), asset.type);
    content->setObjectName(QStringLiteral("assetPreview:") + asset.playbackFileURL().toString());
    return content;
}

void AssetChipView::openPreview()
{
    // Callers other than the mouse handler can get here in any state, and the host may have gone
    // since construction. The check comes before previewContent(), so no player is created without
    // a window for it.
    if (!m_resolvedAsset || !m_previewWindowHost)
        return;
    m_previewWindowHost->present(m_resolvedAsset->displayFileName(), previewWindowSize, previewContent(*m_resolvedAsset));
}

} // namespace quorvel
