/*
 * Builds the card of a variant once, in the constructors, from a copy of the job. The popover
 * stacks the header, a divider and either the metadata widget or a line saying there is none; the
 * metadata widget shows a value as a one-line pair or, when it is long, as a text block. Value
 * widgets keep the whole value and derive the shown text from it again on a resize. A text block
 * owns the hover and "Copied" state, and its copy button reads that state whenever it paints, so a
 * change of state must be followed by a repaint of the button.
 */
#include "Quorvel/editor/ui/chat-view/generate/GenerateVariantPopover.h"

#include "Quorvel/editor/ui/chat-view/generate/GenerateParameterText.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateStatusPill.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// The card's text in the platform's text styles (caption, caption 2), as the rest of the editor
// draws them.
QFont metadataFont(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return textStyleFont(Theme::font(Theme::Fonts::caption), style, weight);
}

// The copy symbol: the system font at 10.
QFont symbolFont()
{
    QFont font = Theme::font(Theme::Fonts::caption);
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

// HexArgb keeps the colour's alpha; Qt style sheets read the eight digits in the same order, alpha
// first.
const QString metadataSecondaryInk = QStringLiteral("color: %1").arg(SystemColors::secondaryText().name(QColor::HexArgb));
const QString metadataPrimaryInk = QStringLiteral("color: %1").arg(SystemColors::primaryText().name(QColor::HexArgb));

QLabel *metadataLabel(const QString &text, const QFont &font, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Without this QLabel would guess the format, and a prompt containing markup such as <b> would
    // be rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(style);
    return label;
}

// A value on one line, cut at its end to the width it gets: a pair in a row of pairs gets less
// than one alone in the column.
class OneLineValueLabel : public QLabel {
public:
    OneLineValueLabel(QString value, QWidget *parent) : QLabel(parent), m_value(std::move(value))
    {
        setTextFormat(Qt::PlainText);
        setFont(metadataFont(TextStyle::caption));
        setStyleSheet(metadataPrimaryInk);
        setText(m_value);
    }
    // Rounded up, so that a value given its own width is never cut by the fraction of a pixel.
    QSize sizeHint() const override
    {
        // Measured from m_value and not from the shown text: a label that was once cut would
        // otherwise ask only for the cut width and never grow back. A width of 40.3 gives 41 + 1 =
        // 42.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_value))) + 1, QLabel::sizeHint().height()};
    }
    // The label may shrink down to a single "…". QLabel's own minimum would be the width of the
    // text, and a long value would then push its neighbours out of the row.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QChar(0x2026)), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from the whole value again, so widening brings text back. setText() may ask for a
        // new layout, but the width hints above do not depend on the shown text, so the width
        // settles.
        setText(fontMetrics().elidedText(m_value, Qt::ElideRight, contentsRect().width()));
    }

private:
    QString m_value;
};

// The label over its value on one line, cut at its end.
QWidget *metadataPair(const QString &label, const QString &value, QWidget *parent)
{
    auto *pair = new QWidget(parent);
    pair->setObjectName(QStringLiteral("metadataPair:") + label);
    auto *column = new QVBoxLayout(pair);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(metadataLabel(label, metadataFont(TextStyle::caption2), metadataSecondaryInk, pair));
    auto *shown = new OneLineValueLabel(value, pair);
    // The same name is used in each pair; look the value up from its pair, whose own name carries
    // the label.
    shown->setObjectName(QStringLiteral("metadataValue"));
    column->addWidget(shown);
    return pair;
}

QLabel *metadataSectionHeader(const QString &text, QWidget *parent)
{
    auto *header = metadataLabel(text, metadataFont(TextStyle::caption, QFont::DemiBold), metadataSecondaryInk, parent);
    header->setObjectName(QStringLiteral("metadataSection:") + text);
    // Adds to the column's spacing of 10, so a section header stands 14 below what comes before
    // it.
    header->setContentsMargins(0, 4, 0, 0);
    return header;
}

// The copy button of a text block: symbol and word, green while confirming, accent under the pointer.
class MetadataCopyButton : public QAbstractButton {
public:
    // The block is both the parent and the source of the state. The raw pointer relies on that:
    // the button is deleted with its block.
    MetadataCopyButton(MetadataTextBlock *block) : QAbstractButton(block), m_block(block)
    {
        setObjectName(QStringLiteral("metadataCopyButton"));
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    QString symbolName() const { return m_block->showCopiedFeedback() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"); }
    QString word() const { return m_block->showCopiedFeedback() ? QStringLiteral("Copied") : QStringLiteral("Copy"); }
    QSize sizeHint() const override
    {
        const QFontMetrics glyph(symbolFont());
        const QFontMetrics caption(metadataFont(TextStyle::caption2));
        // Room for the wider of the two words, so the button keeps its width when "Copy" turns
        // into "Copied". With a glyph of 10 and words of 24 and 36, the width is 6 + 10 + 3 + 36 +
        // 6 = 61.
        const int textWidth = std::max(caption.horizontalAdvance(QStringLiteral("Copied")), caption.horizontalAdvance(QStringLiteral("Copy")));
        return {6 + glyph.horizontalAdvance(symbolGlyph(QStringLiteral("doc.on.doc"))) + 3 + textWidth + 6,
                3 + std::max(glyph.height(), caption.height()) + 3};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_block->isCopyHovered()) {
            painter.fillPath(continuousRoundedRect(QRectF(rect()), 4), SystemColors::withOpacity(SystemColors::accent(), 0.1));
        }
        // Confirmation wins over hover: right after a click the pointer is still on the button,
        // and the ink is green over the accent tint.
        const QColor ink = m_block->showCopiedFeedback() ? SystemColors::green()
                           : m_block->isCopyHovered()     ? SystemColors::accent()
                                                          : SystemColors::secondaryText();
        painter.setPen(ink);
        painter.setFont(symbolFont());
        const QString glyph = symbolGlyph(symbolName());
        // Measured for the symbol being drawn, as the checkmark and the copy symbol can differ in
        // width; the word starts 3 after it.
        const int glyphWidth = painter.fontMetrics().horizontalAdvance(glyph);
        painter.drawText(QRect(6, 0, glyphWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, glyph);
        painter.setFont(metadataFont(TextStyle::caption2));
        painter.drawText(QRect(6 + glyphWidth + 3, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, word());
    }

private:
    MetadataTextBlock *m_block;
};

// The dark field under a text block's label: the value wrapped at the field's width and cut
// after four lines, the last one ending in "…" when more follows.
class MetadataValueField : public QLabel {
public:
    MetadataValueField(QString value, QWidget *parent) : QLabel(parent), m_value(std::move(value))
    {
        setTextFormat(Qt::PlainText);
        setFont(metadataFont(TextStyle::caption));
        setStyleSheet(metadataPrimaryInk);
        // These margins are counted again in two places: in the first width below, 380 - 24 - 16 =
        // 340, and as the 16 added to the height in relayout().
        setContentsMargins(8, 8, 8, 8);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Ignored across, so that a long value cannot widen the card; Fixed down, because
        // relayout() sets the height from the number of lines.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Until the layout gives it a width, the field is as wide as in the popover.
        relayout(GenerateVariantPopover::width - 2 * 12 - 2 * 8);
    }

    // The lines come back already wrapped and are joined with line breaks, so the label does no
    // wrapping of its own.
    static QString fourLines(const QString &value, const QFont &font, int width)
    {
        return lineLimitedText(value, font, width, MetadataTextBlock::maximumLines).lines.join(QLatin1Char('\n'));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        relayout(contentsRect().width());
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Moved in by half a pixel, so the stroke of 1 lies wholly inside the widget and is not
        // clipped at its edges.
        shape.addPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6));
        painter.fillPath(shape, QColor::fromRgbF(0.14f, 0.15f, 0.18f));
        painter.setPen(QPen(QColor(255, 255, 255, int(0.09 * 255)), 1));
        painter.drawPath(shape);
        // This painter has to end before QLabel::paintEvent() opens its own on the same widget to
        // draw the text over the field.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    void relayout(int width)
    {
        // Setting the height below causes another resize event at the same width, and this check
        // ends that round. A width of zero or less, from a field narrower than its margins, keeps
        // the last wrapping.
        if (width <= 0 || width == m_lineWidth)
            return;
        m_lineWidth = width;
        setText(fourLines(m_value, font(), width));
        // Line breaks plus one, so an empty value still gets the height of one line. Four lines at
        // a spacing of 15 give 4 * 15 + 16 = 76.
        const int lineCount = int(text().count(QLatin1Char('\n'))) + 1;
        setFixedHeight(lineCount * fontMetrics().lineSpacing() + 16);
    }

    QString m_value;
    // The width the text was last wrapped for; 0 until the first wrapping.
    int m_lineWidth = 0;
};

} // namespace

// ---- MetadataTextBlock --------------------------------------------------------------------------

MetadataTextBlock::MetadataTextBlock(QString label, QString value, bool showCopyButton, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_feedback(this, copiedFeedbackDuration, [this] {
          // The button holds no state of its own, so it has to be repainted from here for its word
          // and symbol to change.
          refreshCopyButton();
      })
{
    setObjectName(QStringLiteral("metadataTextBlock:") + m_label);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(metadataLabel(m_label, metadataFont(TextStyle::caption2), metadataSecondaryInk, this));
    header->addStretch(1);
    if (showCopyButton) {
        auto *button = new MetadataCopyButton(this);
        // The block watches the button's enter and leave events, because the hover flag lives in
        // the block, where isCopyHovered() and the button's painting read it.
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this, &MetadataTextBlock::copyValue);
        m_copyButton = button;
        header->addWidget(button);
    }
    column->addLayout(header);
    m_valueLabel = new MetadataValueField(m_value, this);
    m_valueLabel->setObjectName(QStringLiteral("metadataBlockValue"));
    column->addWidget(m_valueLabel);
}

// Holds the line breaks put in by the wrapping, so it can differ from value() even when nothing
// was cut.
QString MetadataTextBlock::shownValue() const
{
    return m_valueLabel->text();
}

// Does not depend on the button: a block built without one copies its value just the same.
void MetadataTextBlock::copyValue()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The value as it was recorded, line ends and all: it is the generation's own input.
    clipboard->setText(m_value);
    m_feedback.press();
}

void MetadataTextBlock::refreshCopyButton()
{
    // Null for a block built without a copy button.
    if (m_copyButton) {
        m_copyButton->updateGeometry();
        m_copyButton->update();
    }
}

bool MetadataTextBlock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_copyButton && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_isCopyHovered = event->type() == QEvent::Enter;
        refreshCopyButton();
    }
    // The events are only observed: the base class returns false, so the button still handles its
    // own enter and leave.
    return QWidget::eventFilter(watched, event);
}

// ---- GenerateVariantMetadata --------------------------------------------------------------------

GenerateVariantMetadata::GenerateVariantMetadata(const GenerateProvenance &provenance, QWidget *parent) : QWidget(parent)
{
    // Sections are created in the order they are shown. textBlocks() relies on this, as it lists
    // the children in the order they were added.
    setObjectName(QStringLiteral("generateVariantMetadata"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // A prompt of blanks is shown as it is; only an absent or empty one is left out.
    if (provenance.prompt && !provenance.prompt->isEmpty())
        column->addWidget(new MetadataTextBlock(QStringLiteral("Prompt"), *provenance.prompt, true, this));
    auto *ids = new QWidget(this);
    auto *idRow = new QHBoxLayout(ids);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->setSpacing(16);
    idRow->addWidget(metadataPair(QStringLiteral("Tool"), provenance.toolId, ids));
    idRow->addWidget(metadataPair(QStringLiteral("Mode"), provenance.modeId, ids));
    // Tests whether a seed is present and not its value, so a seed of 0 is shown.
    if (provenance.seed)
        idRow->addWidget(metadataPair(QStringLiteral("Seed"), QString::number(*provenance.seed), ids));
    // Takes the spare width, so the pairs stay together at the left.
    idRow->addStretch(1);
    column->addWidget(ids);
    if (!provenance.inputAssetPaths.isEmpty()) {
        column->addWidget(metadataSectionHeader(QStringLiteral("Input Assets"), this));
        for (auto it = provenance.inputAssetPaths.cbegin(); it != provenance.inputAssetPaths.cend(); ++it)
            column->addWidget(metadataPair(it.key(), it.value(), this));
    }
    if (!provenance.parameters.empty()) {
        column->addWidget(metadataSectionHeader(QStringLiteral("Parameters"), this));
        for (const auto &[key, value] : provenance.parameters) {
            // The limit applies to the formatted text, so a list or an object counts with its
            // brackets and separators. A text of 50 characters stays a one-line pair; one of 51
            // becomes a block with a copy button.
            const QString text = formatParameterValue(value);
            if (CappedMessageScrollContainer::characterCount(text) > inlineValueLimit)
                column->addWidget(new MetadataTextBlock(key, text, true, this));
            else
                column->addWidget(metadataPair(key, text, this));
        }
    }
}

// ---- GenerateVariantPopover ---------------------------------------------------------------------

GenerateVariantPopover::GenerateVariantPopover(GenerateJob job, std::optional<QUrl> workspaceURL,
                                               std::function<void(bool)> onHoverChanged, QWidget *parent)
    : QWidget(parent), m_job(std::move(job)), m_workspaceURL(std::move(workspaceURL)), m_onHoverChanged(std::move(onHoverChanged))
{
    setObjectName(QStringLiteral("generateVariantPopover"));
    // Less the margins of 12 on both sides, the content is 380 - 24 = 356 wide. The value fields
    // assume these same margins until they are laid out.
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    // The class name is needed in the call: the local variable title is already in scope here and
    // hides the method. The constructor reads m_job throughout, as the job parameter has been
    // moved from.
    auto *title = metadataLabel(GenerateVariantPopover::title(m_job.seedIndex), textStyleFont(font(), TextStyle::headline),
                                metadataPrimaryInk, this);
    title->setObjectName(QStringLiteral("variantTitle"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(new GenerateStatusPill(generateStatusLabel(m_job.status, m_job.isBackground), this));
    column->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    // An alpha of 26 out of 255 is about 0.1.
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
    column->addWidget(divider);
    // A job may have no result yet, or a result without provenance. In both cases m_metadata stays
    // null, so callers of metadata() must check it.
    if (m_job.result && m_job.result->provenance) {
        m_metadata = new GenerateVariantMetadata(*m_job.result->provenance, this);
        column->addWidget(m_metadata);
    } else {
        auto *missing = metadataLabel(QStringLiteral("Metadata not available for this variant yet."),
                                      metadataFont(TextStyle::caption), metadataSecondaryInk, this);
        missing->setObjectName(QStringLiteral("metadataMissing"));
        column->addWidget(missing);
    }
}

QString GenerateVariantPopover::title(qint64 seedIndex)
{
    // The index counts from zero: 0 gives "Variant 1".
    return QStringLiteral("Variant ") + QString::number(seedIndex + 1);
}

// Qt sends no leave event to a widget when the pointer moves onto one of its children, so crossing
// the labels or a copy button does not report the hover as ended.
void GenerateVariantPopover::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_onHoverChanged)
        m_onHoverChanged(true);
}

void GenerateVariantPopover::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The callback may be empty, here as in enterEvent().
    if (m_onHoverChanged)
        m_onHoverChanged(false);
}

void GenerateVariantPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // Fills only the rounded shape; the corners outside it are left unpainted.
    painter.fillPath(shape, SystemColors::windowBackground());
}

} // namespace quorvel
