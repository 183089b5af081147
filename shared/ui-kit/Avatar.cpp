/*
 * Draws two small fixed-size widgets: a disc with initials on a gradient, and a capsule label.
 * Each fixes its size in its constructor from its own sizeHint, and its paintEvent works from
 * members that nothing here changes afterwards. Avatar derives its letters and colours from the
 * name through static functions, so equal names get equal letters and colours. Badge takes its
 * colours from look, and its sizeHint and paintEvent must agree on fonts, padding and icon
 * spacing, because the text is drawn in the room that was measured.
 */
#include "shared/ui-kit/Avatar.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"
#include "platform/foundation/TextUtilities.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

// Empty parts are skipped, so leading, trailing and doubled spaces make no words: "anna  maria
// lind " gives "AL", and a name of spaces alone gives "?". A tab does not separate words.
QString Avatar::initials(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    const auto first = [](const QString &word) { return Text::graphemePrefix(word, 1).toUpper(); };
    if (words.size() == 1)
        return first(words.front());
    return first(words.front()) + first(words.back());
}

std::pair<int, int> Avatar::gradientIndices(const QString &name)
{
    // For "AB" the sum is 65 + 66 = 131. With eight colours the indices are 131 mod 8 = 3 and (131
    // / 3 + 4) mod 8 = 47 mod 8 = 7. The order of the letters does not matter, and both indices
    // can be the same (a sum of 6 gives 6 twice), which leaves a flat colour.
    quint64 sum = 0;
    for (const char32_t scalar : name.toUcs4())
        sum += scalar;
    const qint64 hash = qint64(sum);
    const qint64 count = qint64(Theme::Gradients::avatarColors.size());
    // Swift's % keeps the sign of the dividend; a wrapped negative hash is brought back in range.
    const auto index = [count](qint64 value) { return int(((value % count) + count) % count); };
    return {index(hash), index(hash / 3 + 4)};
}

Avatar::Avatar(QString name, double size, std::optional<QColor> status, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
    , m_status(std::move(status))
{
    setFixedSize(sizeHint());
}

QSize Avatar::sizeHint() const
{
    return QSizeF(m_size, m_size).toSize();
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, m_size, m_size);
    const auto [first, second] = gradientIndices(m_name);
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor(Theme::Gradients::avatarColors[size_t(first)]));
    gradient.setColorAt(1, QColor(Theme::Gradients::avatarColors[size_t(second)]));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(frame);

    painter.setFont(Theme::font({m_size * 0.4, QFont::DemiBold}));
    painter.setPen(Theme::color(qRgb(255, 255, 255), 0.96));
    painter.drawText(frame, Qt::AlignCenter, initials(m_name));

    // A pen straddles its path, so the ellipse lies half a hairline in and the whole line stays
    // within the disc.
    const double hairline = Theme::Layout::hairline;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(qRgb(255, 255, 255), 0.14), hairline));
    painter.drawEllipse(frame.adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2));

    // At size 40 the dot is 12 across, from 28 to 40 both ways, and the ring is 2 wide. The ring's
    // path is inset by 1, so it covers the dot's outer 2 points and leaves 8 of the status colour.
    // It comes last to lie over the dot.
    if (m_status) {
        const double dot = m_size * 0.3;
        const QRectF dotFrame(m_size - dot, m_size - dot, dot, dot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_status);
        painter.drawEllipse(dotFrame);
        const double ring = m_size * 0.05;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(Theme::Colors::backgroundRaised), ring));
        painter.drawEllipse(dotFrame.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
}

Badge::Badge(QString text, std::optional<QString> icon, QColor color, Style style, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_icon(std::move(icon))
    , m_color(std::move(color))
    , m_style(style)
{
    setFixedSize(sizeHint());
}

// setAlphaF replaces the alpha the colour came with rather than scaling it. A fully transparent
// border makes paintEvent skip the outline.
Badge::Look Badge::look(Style style, const QColor &color)
{
    QColor faded = color;
    switch (style) {
    case Style::soft:
        faded.setAlphaF(0.16f);
        return {color, faded, Qt::transparent};
    case Style::solid:
        return {QColor(Theme::Colors::textOnAccent), color, Qt::transparent};
    case Style::outline:
        faded.setAlphaF(0.4f);
        return {color, Qt::transparent, faded};
    }
    return {color, Qt::transparent, Qt::transparent};
}

namespace {

// The badge's symbol: 9 points, bold, 4 before the text.
constexpr double kBadgeIconSpacing = 4;

// Serves both measuring and drawing, so the text starts where sizeHint allowed for it.
QFont badgeSymbolFont()
{
    return Theme::font({9, QFont::Bold});
}

} // namespace

QSize Badge::sizeHint() const
{
    const QFontMetricsF text(Theme::font(Theme::Fonts::footnote));
    double width = text.horizontalAdvance(m_text);
    double height = text.height();
    if (m_icon) {
        const QFontMetricsF symbol(badgeSymbolFont());
        width += symbol.horizontalAdvance(symbolGlyph(*m_icon)) + kBadgeIconSpacing;
        height = std::max(height, symbol.height());
    }
    // 8 points at each side and 3 above and below, as paintEvent insets its content. Text 30 wide
    // and 12 high after a lower symbol 9 wide gives 30 + 9 + 4 + 16 = 59 by 18.
    return QSizeF(width + 16, height + 6).toSize();
}

void Badge::paintEvent(QPaintEvent *)
{
    const Look colours = look(m_style, m_color);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    const double radius = frame.height() / 2;
    const QPainterPath capsule = roundedRectPath(frame, radius);
    painter.setClipPath(capsule);
    painter.fillPath(capsule, colours.fill);
    if (colours.border.alpha() > 0) {
        painter.setPen(QPen(colours.border, Theme::Layout::hairline));
        // Moving the path in by half a point and shortening the radius as much keeps the outline
        // parallel to the capsule's edge.
        painter.drawPath(roundedRectPath(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }
    painter.setPen(colours.foreground);
    const QRectF content = frame.adjusted(8, 3, -8, -3);
    double x = content.left();
    if (m_icon) {
        const QString glyph = symbolGlyph(*m_icon);
        const QFont symbol = badgeSymbolFont();
        const double glyphWidth = QFontMetricsF(symbol).horizontalAdvance(glyph);
        painter.setFont(symbol);
        // Symbol and text are each centred over the full height, so their different font heights
        // need no offsets; only the left and right of content are used.
        painter.drawText(QRectF(x, frame.top(), glyphWidth, frame.height()), Qt::AlignCenter | Qt::TextSingleLine, glyph);
        x += glyphWidth + kBadgeIconSpacing;
    }
    painter.setFont(Theme::font(Theme::Fonts::footnote));
    painter.drawText(QRectF(x, frame.top(), content.right() - x, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace quorvel
