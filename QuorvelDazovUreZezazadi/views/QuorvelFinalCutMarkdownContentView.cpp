#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownContentView.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownParser.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/TextStyles.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace quorvel {

namespace {

namespace Block = QuorvelFinalCutMarkdownBlock;

QFont monospaced()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

QLabel *monospacedLabel(const QString &text)
{
    QLabel *label = makePanelLabel(text, 12, QFont::Normal, panelPrimary());
    label->setFont(monospaced());
    label->setContentsMargins(10, 8, 10, 8);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

// A "Copy" menu of one item on a widget, copying what `text` gives at the moment.
void addCopyMenu(QWidget *widget, std::function<QString()> text)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [widget, text](const QPoint &position) {
        showCopyMenu(widget, widget->mapToGlobal(position), text());
    });
}

QString normalisedLineEndings(QString text) { return copiedPlainText(text); }

// The char format of one run: inline styles, then the line's own font and colour if it has them.
// Only what the run sets is set, so the rest follows the font of the view that shows the text.
QTextCharFormat runFormat(const QuorvelFinalCutMarkdownRun &run)
{
    QTextCharFormat format;
    QFont font;
    if (run.font) {
        setFontPixelSize(font, run.font->pointSize);
        font.setWeight(run.font->weight.value_or(QFont::Normal));
    }
    if (run.inlineRun.strong)
        font.setWeight(QFont::Bold);
    if (run.inlineRun.emphasis)
        font.setItalic(true);
    if (run.inlineRun.code)
        font.setFamilies(monospaced().families());
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    if (run.foreground)
        format.setForeground(run.foreground == QuorvelFinalCutMarkdownRun::Foreground::primary ? panelPrimary()
                                                                                                : panelSecondary());
    if (run.inlineRun.link) {
        format.setAnchor(true);
        format.setAnchorHref(run.inlineRun.link->toString());
        format.setFontUnderline(true);
    }
    return format;
}

} // namespace

bool goesToVerticalScroller(QPointF delta, double contentWidth, double visibleWidth)
{
    if (std::abs(delta.x()) < std::abs(delta.y()))
        return true;
    return !(visibleWidth + 0.5 < contentWidth && visibleWidth > 0 && contentWidth > 0);
}

QuorvelFinalCutHorizontalScroller::QuorvelFinalCutHorizontalScroller(QWidget *content, QWidget *parent)
    : FCPLegacyScrollerScrollView(parent)
{
    content->adjustSize();
    setTransparentWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The scroller takes its own room below the content, so it never covers the last line.
    setFixedHeight(content->sizeHint().height() + legacyScrollerWidth());
}

QSize QuorvelFinalCutHorizontalScroller::sizeHint() const
{
    return QSize(widget() ? widget()->sizeHint().width() : 0, height());
}

void QuorvelFinalCutHorizontalScroller::wheelEvent(QWheelEvent *event)
{
    const QPointF delta = wheelDelta(event);
    const double contentWidth = widget() ? widget()->width() : 0;
    if (goesToVerticalScroller(delta, contentWidth, viewport()->width())) {
        // Left to the transcript's vertical scroll view above.
        forwardToEnclosing(event);
        return;
    }
    scrollSideways(delta);
    event->accept();
}

QuorvelFinalCutMarkdownTextView::QuorvelFinalCutMarkdownTextView(const QuorvelFinalCutStyledText &text, QWidget *parent)
    : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    // Links are handed out on click only, and only http and https ones.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Transparent without a style sheet (costly in a long answer's many views).
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    QTextCursor cursor(document());
    for (const QuorvelFinalCutMarkdownRun &run : text.runs) {
        // Inserted as text: nothing in a run is read as markup.
        cursor.insertText(run.inlineRun.text, runFormat(run));
        m_characters += run.inlineRun.text;
    }
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (MarkdownInline::isOpenableLink(url))
            QDesktopServices::openUrl(url);
    });
}

QString QuorvelFinalCutMarkdownTextView::copiedText() const { return m_characters; }

int QuorvelFinalCutMarkdownTextView::heightForWidth(int width) const
{
    // Layouts ask again and again for the same few widths: each is laid out once, on a copy of
    // the document, so the view's own layout stays as it is.
    if (const auto known = m_heights.constFind(width); known != m_heights.constEnd())
        return *known;
    if (!m_measure) {
        m_measure.reset(document()->clone());
        m_measure->setDefaultFont(document()->defaultFont());
    }
    m_measure->setTextWidth(width);
    const int height = int(std::ceil(m_measure->size().height()));
    if (m_heights.size() >= 8)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

void QuorvelFinalCutMarkdownTextView::changeEvent(QEvent *event)
{
    // Another font or style lays the text out anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_heights.clear();
        m_measure.reset();
    }
    QTextBrowser::changeEvent(event);
}

QSize QuorvelFinalCutMarkdownTextView::sizeHint() const
{
    const int width = qMax(1, this->width() > 1 ? this->width() : int(std::ceil(document()->idealWidth())));
    return QSize(int(std::ceil(document()->idealWidth())), heightForWidth(width));
}

void QuorvelFinalCutMarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    const int height = heightForWidth(width());
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void QuorvelFinalCutMarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    showCopyMenu(this, event->globalPos(), copiedText());
}

QuorvelFinalCutMarkdownCodeBlockView::QuorvelFinalCutMarkdownCodeBlockView(std::optional<QString> language, QString code,
                                                                           QWidget *parent)
    : QWidget(parent)
    , m_code(normalisedLineEndings(std::move(code)))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (language && !language->isEmpty()) {
        QLabel *label = makePanelLabel(*language, 10, QFont::Medium, panelSecondary());
        label->setObjectName(QStringLiteral("language"));
        label->setContentsMargins(10, 7, 10, 2);
        column->addWidget(label);
    }
    m_label = monospacedLabel(m_code);
    m_label->setObjectName(QStringLiteral("code"));
    addCopyMenu(m_label, [this] { return copiedText(); });
    // A scroll area per block would give a long answer of many blocks thousands more widgets,
    // each queueing its own first events: the code takes a scroller's place, and its room below,
    // until the block is narrower than the code. It never widens the block on its own.
    m_labelPolicy = m_label->sizePolicy();
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_label);
    column->addSpacing(legacyScrollerWidth());
    m_column = column;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString QuorvelFinalCutMarkdownCodeBlockView::copiedText() const { return m_code; }

QSize QuorvelFinalCutMarkdownCodeBlockView::sizeHint() const
{
    // As wide as the code, whether or not it scrolls yet.
    QSize hint = QWidget::sizeHint();
    hint.setWidth(qMax(hint.width(), m_label->sizeHint().width()));
    return hint;
}

void QuorvelFinalCutMarkdownCodeBlockView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_scroller && m_label->sizeHint().width() > width())
        scrollCode();
}

void QuorvelFinalCutMarkdownCodeBlockView::scrollCode()
{
    const int index = m_column->indexOf(m_label);
    m_column->removeWidget(m_label);
    delete m_column->takeAt(index); // the room below, which the scroller takes itself
    m_label->setSizePolicy(m_labelPolicy);
    m_scroller = new QuorvelFinalCutHorizontalScroller(m_label);
    m_column->insertWidget(index, m_scroller);
    // Placed and shown at once, not in a later pass, so the block is never drawn without its code.
    m_column->activate();
    if (isVisible())
        m_scroller->show();
}

void QuorvelFinalCutMarkdownCodeBlockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(roundedRectPath(body, 8), QColor::fromRgbF(0, 0, 0, 0.18f));
    painter.setPen(QPen(whiteAt(0.08), 1));
    painter.drawPath(roundedRectPath(body, 8));
}

namespace {

// The table's text on its own rounded panel, which scrolls with it.
class TablePanel : public QLabel {
public:
    explicit TablePanel(const QString &text)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(monospaced());
        setContentsMargins(10, 8, 10, 8);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setContextMenuPolicy(Qt::NoContextMenu);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, panelPrimary());
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.fillPath(roundedRectPath(body, 8), whiteAt(0.055));
            painter.setPen(QPen(whiteAt(0.09), 1));
            painter.drawPath(roundedRectPath(body, 8));
        }
        QLabel::paintEvent(event);
    }
};

// A faint divider with 2 points above and below.
class Rule : public QWidget {
public:
    Rule() { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 2, width(), 1), whiteAt(0.12));
    }
};

} // namespace

QuorvelFinalCutMarkdownTableView::QuorvelFinalCutMarkdownTableView(const QuorvelFinalCutMarkdownTable &table,
                                                                   QWidget *parent)
    : QuorvelFinalCutHorizontalScroller(new TablePanel(table.renderedText), parent)
    , m_text(table.renderedText)
{
    addCopyMenu(widget(), [this] { return m_text; });
}

QuorvelFinalCutMarkdownContentView::QuorvelFinalCutMarkdownContentView(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto blocks = QuorvelFinalCutMarkdownParser::blocks(text);
    if (blocks.isEmpty()) {
        // Nothing to draw as Markdown: the text as it is, without a menu.
        QLabel *raw = makePanelLabel(text, 13, QFont::Normal, panelPrimary());
        raw->setObjectName(QStringLiteral("raw"));
        raw->setWordWrap(true);
        column->addWidget(raw);
        return;
    }
    for (const auto &block : blocks) {
        if (const auto *styled = std::get_if<Block::Text>(&block))
            column->addWidget(new QuorvelFinalCutMarkdownTextView(styled->text));
        else if (const auto *table = std::get_if<Block::Table>(&block))
            column->addWidget(new QuorvelFinalCutMarkdownTableView(table->table));
        else if (const auto *code = std::get_if<Block::CodeBlock>(&block))
            column->addWidget(new QuorvelFinalCutMarkdownCodeBlockView(code->language, code->code));
        else
            column->addWidget(new Rule);
    }
}

} // namespace quorvel
