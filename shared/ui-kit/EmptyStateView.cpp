/*
 * Builds the centred column a page shows when it has no content: a symbol on two discs, a title, a
 * wrapped message and, if wanted, a button. The constructor does all the assembly, and the child
 * widgets belong to the view. The message needs the most care, because its height depends on the
 * width the layout gives it, so it corrects its own minimum height on each resize.
 */
#include "shared/ui-kit/EmptyStateView.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Two tinted discs and the symbol, centred on one another.
class SymbolMedallion : public QWidget {
public:
    // 92 is the diameter of the larger disc, whose radius is 46, so it just fits.
    SymbolMedallion(QString icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        painter.setBrush(Theme::color(Theme::Colors::accent, 0.08));
        painter.drawEllipse(centre, 46, 46);
        painter.setBrush(Theme::color(Theme::Colors::accent, 0.14));
        painter.drawEllipse(centre, 32, 32);
        painter.setFont(Theme::font({26, QFont::Medium}));
        painter.setPen(QColor(Theme::Colors::accent));
        painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(m_icon));
    }

private:
    QString m_icon;
};

void styleLabel(QLabel *label, const Theme::FontToken &font, QRgb colour)
{
    // Plain text keeps markup characters in a title or message visible as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(font));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    label->setPalette(palette);
}

QLabel *plainLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    styleLabel(label, font, colour);
    return label;
}

// A wrapped text that keeps the height of all its lines at whatever width it gets: the pages
// around it lay out by size hints, which know nothing of the lines a width needs.
class WrappedMessage : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // heightForWidth is negative for a label that does not wrap, hence the test above zero.
        // Setting the minimum can bring another resize; the comparison with the current minimum
        // ends that cycle once the height fits. The minimum also shrinks again when a wider label
        // needs fewer lines.
        if (const int needed = heightForWidth(width()); needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

} // namespace

EmptyStateView::EmptyStateView(QString icon, QString title, QString message, std::optional<QString> actionTitle,
                               std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    using namespace Theme;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, int(Spacing::xxxl), 0, int(Spacing::xxxl));
    layout->setSpacing(int(Spacing::lg));
    layout->addWidget(new SymbolMedallion(std::move(icon), this), 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(plainLabel(title, Fonts::title, Colors::textPrimary, this), 0, Qt::AlignHCenter);
    auto *explanation = new WrappedMessage(message, this);
    styleLabel(explanation, Fonts::body, Colors::textTertiary);
    explanation->setWordWrap(true);
    explanation->setMaximumWidth(messageMaxWidth);
    // A first estimate at the widest the text can get; a narrower width needs more lines, and
    // resizeEvent then raises it.
    explanation->setMinimumHeight(explanation->heightForWidth(messageMaxWidth));
    // The text takes the width offered up to its maximum, centred between two stretches.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // With 1000 against 1 on either side the text takes nearly all the width until it reaches its
    // maximum, and the stretches share the rest. Equal factors would squeeze it to about a third.
    centred->addWidget(explanation, 1000);
    centred->addStretch(1);
    texts->addLayout(centred);
    layout->addLayout(texts);

    // Both a title and a callable action are required, so a button that would do nothing is not
    // made.
    if (actionTitle && action) {
        layout->addSpacing(2);
        m_button = new AppButton(*actionTitle, QStringLiteral("plus"), AppButtonKind::primary, AppButtonSize::medium,
                                 false, std::move(action), this);
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}

} // namespace quorvel
