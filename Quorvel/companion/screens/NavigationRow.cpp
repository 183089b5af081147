#include "Quorvel/companion/screens/NavigationRow.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {
constexpr QRgb hoveredRow = qRgb(0x31, 0x34, 0x50);
constexpr QRgb faint = qRgb(0x59, 0x5D, 0x78);
} // namespace

NavigationRow::NavigationRow(const QString &symbol, QRgb tint, const QString &title, const QString &detail,
                             std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_fullTitle(title)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new IconChip(symbol, Theme::color(tint), 30));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(title, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary);
    m_title->setWordWrap(false);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail = plainLabel(detail, Theme::Fonts::footnote, Theme::Palette::fg2);
    m_detail->setWordWrap(false);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_chevron = plainLabel(symbolGlyph(QStringLiteral("chevron.right")), {11, QFont::DemiBold}, faint);
    m_chevron->setWordWrap(false);
    row->addWidget(m_chevron);
    for (QLabel *label : {m_title, m_detail, m_chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QString NavigationRow::titleText() const { return m_fullTitle; }
QString NavigationRow::detailText() const { return m_detail->text(); }

QSize NavigationRow::sizeHint() const { return layout()->sizeHint(); }

void NavigationRow::paintEvent(QPaintEvent *)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Theme::Radius::sm, Theme::Radius::sm);
    painter.fillPath(shape, Theme::color(hoveredRow));
}

void NavigationRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    updateLook();
    QAbstractButton::enterEvent(event);
}

void NavigationRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    updateLook();
    QAbstractButton::leaveEvent(event);
}

void NavigationRow::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // One line, cut at the tail.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, qMax(0, m_title->width())));
}

void NavigationRow::updateLook()
{
    QPalette palette = m_chevron->palette();
    palette.setColor(QPalette::WindowText, Theme::color(m_hovering ? Theme::Colors::textSecondary : faint));
    m_chevron->setPalette(palette);
    update();
}

} // namespace quorvel
