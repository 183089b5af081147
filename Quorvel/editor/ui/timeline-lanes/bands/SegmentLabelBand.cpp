/*
 * Draws a clip's words through three sublayers of the host: one label across the clip, and a name
 * plate made of a background with a text on it. The constructor adds all of them hidden; the
 * update methods then choose the words, font and colour, and the free functions turn names, speeds
 * and colours into what is shown. Whether the plate's text layer is hidden is the state its
 * methods share: layoutAssetNameLabel does nothing while it is, so the text must be set and
 * unhidden before the plate is laid out.
 */
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentLabelBand.h"

#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

#include <QFontDatabase>

#include <cmath>

namespace quorvel {

namespace {

// Sizes in pixels, the unit the text layer draws in: a 10-point label is 10 pixels high.
QFont makeSegmentFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label fonts, made once: every clip of every pass sets one.
const QFont &segmentLabelFont(bool reskin)
{
    static const QFont classic = makeSegmentFont(10, QFont::DemiBold);
    static const QFont magnetic = makeSegmentFont(11, QFont::DemiBold);
    return reskin ? magnetic : classic;
}

const QFont &segmentAssetNameFont()
{
    static const QFont font = makeSegmentFont(9, QFont::Medium);
    return font;
}

} // namespace

SegmentMetadata SegmentMetadata::of(const TimelineSegmentSnapshot &segment)
{
    return {segment.text, segment.fontName, segment.fontSize, segment.backgroundColorHex, segment.backgroundAlpha,
            segment.assetURL};
}

SegmentLabelBand::SegmentLabelBand(layers::Layer &host, double deviceScale)
{
    // The list holds copies of the shared pointers, so the settings reach the two member layers
    // themselves.
    for (const auto &text : {m_textLayer, m_assetNameLayer}) {
        text->setContentsScale(deviceScale);
        text->setAlignment(layers::TextLayer::Alignment::left);
        text->setTruncation(layers::TextLayer::Truncation::end);
        text->setWrapped(false);
        text->setHidden(true);
    }
    host.addSublayer(m_textLayer);

    m_assetNameBackgroundLayer->setBackgroundColor(segmentband::black(0.56));
    m_assetNameBackgroundLayer->setCornerRadius(3);
    m_assetNameBackgroundLayer->setHidden(true);
    // The plate's text gets the next higher z position, which keeps it readable above its own
    // background.
    m_assetNameBackgroundLayer->setZPosition(20);
    host.addSublayer(m_assetNameBackgroundLayer);
    m_assetNameLayer->setZPosition(21);
    host.addSublayer(m_assetNameLayer);
}

void SegmentLabelBand::clear()
{
    m_textLayer->setString(std::nullopt);
    m_textLayer->setHidden(true);
    m_textLayer->setFrame({});
    hideAssetNameLabel();
}

QString segmentDisplayLabel(const QString &name, const SegmentMetadata &metadata, int maxTextLength)
{
    // A text that is present decides the label even when it is empty: the result is then the bare
    // name, and the asset's file name is not tried.
    if (metadata.text) {
        if (metadata.text->isEmpty())
            return name;
        // Counted and cut by the characters a reader sees: a flag or an accented letter is one.
        const QString shown = Text::graphemeCount(*metadata.text) > maxTextLength
                                  ? Text::graphemePrefix(*metadata.text, std::max(maxTextLength, 0)) + QChar(0x2026)
                                  : *metadata.text;
        // The quotes and the ellipsis come on top of the limit: 25 characters cut to 20 give a
        // label of 23.
        return QLatin1Char('"') + shown + QLatin1Char('"');
    }
    if (metadata.assetURL)
        return name + QStringLiteral(" (") + segmentband::lastPathComponent(*metadata.assetURL) + QLatin1Char(')');
    return name;
}

void SegmentLabelBand::updateTextLabel(const QString &name, const std::optional<SegmentMetadata> &metadata,
                                       bool showsMetadataLabel, bool magnetic, const QSizeF &room)
{
    const QFont &font = segmentLabelFont(magnetic);
    m_textLayer->setFont(font);
    m_textLayer->setFontSize(font.pixelSize());
    m_textLayer->setForegroundColor(segmentband::white(0.95));
    // Without the flag or without metadata the label is the plain name, so a clip with a text can
    // still show its name here.
    const QString text = showsMetadataLabel && metadata ? segmentDisplayLabel(name, *metadata, 20) : name;
    m_textLayer->setString(text);
    m_textLayer->setHidden(text.isEmpty());
    const double inset = magnetic ? 9 : 8;
    const double pad = magnetic ? 1 : 2;
    const double size = font.pixelSize();
    const double w = room.width();
    const double h = room.height();
    m_textLayer->setFrame(QRectF(inset, std::max(pad, (h - size - pad) / 2), std::max(0.0, w - 2 * inset), size + pad));
}

QString formatSpeedMultiplier(double speed)
{
    QString text = formatFixed(speed, 2);
    // Zeros go only while a decimal point is left, so 10.00 shrinks to "10." and not to "1"; the
    // bare point is cut afterwards.
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('x');
}

QColor interpolateColor(const QColor &from, const QColor &to, double fraction)
{
    const QColor a = from.isValid() ? from.toRgb() : from;
    const QColor b = to.isValid() ? to.toRgb() : to;
    // Fractions outside 0 to 1 stop at the end colours, and one that is not finite gives `from`.
    const double t = std::isfinite(fraction) ? std::min(std::max(fraction, 0.0), 1.0) : 0.0;
    const auto mix = [t](double x, double y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QColor speedRampColor(double speed)
{
    static const QColor slow = QColor::fromRgbF(0.12f, 0.38f, 1.0f);
    static const QColor normal = QColor::fromRgbF(0.22f, 0.78f, 0.34f);
    static const QColor fast = QColor::fromRgbF(0.96f, 0.2f, 0.24f);
    // A speed that is not finite is coloured as normal speed. The lower limit also keeps zero and
    // negative speeds away from the logarithm.
    const double s = std::isfinite(speed) ? std::min(std::max(speed, 0.01), 20.0) : 1.0;
    // At 0.01 the sum is 0 and the colour is slow; at 0.1 it is half of log2(100), so the colour
    // lies midway between slow and normal.
    if (s <= 1)
        return interpolateColor(slow, normal, (std::log2(s) + std::log2(100.0)) / std::log2(100.0));
    return interpolateColor(normal, fast, std::log2(s) / std::log2(20.0));
}

void SegmentLabelBand::hideAssetNameLabel()
{
    m_assetNameLayer->setString(std::nullopt);
    m_assetNameLayer->setHidden(true);
    m_assetNameLayer->setFrame({});
    m_assetNameBackgroundLayer->setHidden(true);
    m_assetNameBackgroundLayer->setFrame({});
}

void SegmentLabelBand::updateAssetNameLabel(const TimelineSegmentSnapshot &segment,
                                            const std::optional<SegmentMetadata> &metadata, bool showsMetadataLabel,
                                            bool magnetic, const QSizeF &size)
{
    if (!magnetic) {
        hideAssetNameLabel();
        return;
    }
    QString text;
    QColor plate = segmentband::black(0.56);
    // The first source that applies wins: the retime read-out, the asset's file name, the metadata
    // label, then the clip's name.
    if (segment.isSelected && segment.trimDragMode == EditorStore::DragMode::speed) {
        const double speed = std::isfinite(segment.speed) ? segment.speed : 1.0;
        text = QStringLiteral("Retime (") + formatSpeedMultiplier(std::max(speed, 0.01)) + QLatin1Char(')');
        // The raw speed is passed because speedRampColor does its own limiting. The text has only
        // the lower limit, so a speed of 30 reads 30x on the colour of 20.
        plate = speedRampColor(segment.speed);
        plate.setAlphaF(0.86f);
    } else if (metadata && segmentband::nonEmpty(metadata->assetURL)) {
        text = segmentband::lastPathComponent(*metadata->assetURL);
    } else if (showsMetadataLabel && metadata) {
        text = segmentDisplayLabel(segment.name, *metadata, 20);
    } else {
        text = segment.name;
    }
    // A name made only of blanks counts as none and hides the plate.
    text = text.trimmed();
    if (text.isEmpty()) {
        hideAssetNameLabel();
        return;
    }
    const QFont &font = segmentAssetNameFont();
    m_assetNameLayer->setString(text);
    m_assetNameLayer->setFont(font);
    m_assetNameLayer->setFontSize(font.pixelSize());
    m_assetNameLayer->setForegroundColor(segmentband::white(0.92));
    // Must come before the layout call below, which returns at once for a hidden text.
    m_assetNameLayer->setHidden(false);
    m_assetNameBackgroundLayer->setHidden(false);
    m_assetNameBackgroundLayer->setBackgroundColor(plate);
    layoutAssetNameLabel(size);
}

void SegmentLabelBand::layoutAssetNameLabel(const QSizeF &size)
{
    if (m_assetNameLayer->isHidden())
        return;
    const double usable = std::max(0.0, size.width() - 8);
    // A clip 20 wide leaves 12 and loses its plate. Hiding also drops the text, so a clip that
    // grows again needs updateAssetNameLabel, not just a new layout.
    if (usable <= 12) {
        hideAssetNameLabel();
        return;
    }
    // In a clip 100 by 40 the plate is 92 wide and starts at 25, which leaves one free below it;
    // its text gets 84 by 12.
    const QRectF plate(4, std::max(0.0, size.height() - 14 - 1), usable, 14);
    m_assetNameBackgroundLayer->setFrame(plate);
    m_assetNameLayer->setFrame(plate.adjusted(4, 1, -4, -1));
}

} // namespace quorvel
