#include "Quorvel/editor/ui/inspector/AddTrackButton.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

QFont addLabelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont addIconFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr int addContentSpacing = 4;

} // namespace

AddTrackButton::AddTrackButton(EditorStore &store, QWidget *parent)
    : QAbstractButton(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("AddTrackButton"));
    setText(tr("Add"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { addTrack(); });
}

void AddTrackButton::addTrack()
{
    m_store.trackEdits().addTrack(true, m_store.trackEdits().newTrackZIndex(true));
}

QSize AddTrackButton::sizeHint() const
{
    const int textWidth = QFontMetrics(addLabelFont(font())).horizontalAdvance(text());
    const QFontMetrics icon(addIconFont(font()));
    const int width = horizontalPadding * 2 + textWidth + addContentSpacing + icon.horizontalAdvance(symbolGlyph(QStringLiteral("plus")));
    const int height = std::max(minimumHeight, verticalPadding * 2 + icon.height());
    return {width, height};
}

void AddTrackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Room for the shadow one point below.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(body, cornerRadius, cornerRadius);
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 51));
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, QColor(255, 255, 255, 38));
    gradient.setColorAt(1, QColor(255, 255, 255, 26));
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
    painter.drawPath(shape);

    const QColor ink(255, 255, 255, 230);
    painter.setPen(ink);
    const QFont label = addLabelFont(font());
    const QFont icon = addIconFont(font());
    const QString plus = symbolGlyph(QStringLiteral("plus"));
    const int contentWidth = QFontMetrics(label).horizontalAdvance(text()) + addContentSpacing
                             + QFontMetrics(icon).horizontalAdvance(plus);
    int x = int((width() - contentWidth) / 2);
    painter.setFont(label);
    const QRect textRect(x, 0, QFontMetrics(label).horizontalAdvance(text()), int(body.height()));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    x = textRect.right() + 1 + addContentSpacing;
    painter.setFont(icon);
    painter.drawText(QRect(x, 0, width() - x, int(body.height())), Qt::AlignVCenter | Qt::AlignLeft, plus);
}

} // namespace quorvel
