/*
 * Builds a fixed-size dialog that compares AI models in a rated table and explains quick and deep
 * thinking. The constructor stacks a header, a scrolling body and a footer, and turns each
 * guidance row into one table line with two five-symbol scales. The close button and the Ok button
 * just end the dialog; the third button also turns the help button off, through the caller's
 * callback and in the stored defaults.
 */
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"

#include "Quorvel/editor/ui/chat-view/ChatComposerRules.h"
#include "Quorvel/editor/ui/chrome/ChatViewText.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QFrame *helpDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("modelHelpDivider"));
    // HexArgb keeps the separator's alpha in the style sheet; the plain colour name would drop it
    // and draw the line opaque.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(SystemColors::separator().name(QColor::HexArgb)));
    return line;
}

// Five copies of the symbol 2 apart, the first `value` in the accent colour and the rest dim.
// Each copy is its own glyph: spaces between glyphs of one text would set the gap by the font.
QWidget *ratingView(const QString &symbol, int value, QWidget *parent)
{
    auto *scale = new QWidget(parent);
    scale->setObjectName(QStringLiteral("ratingScale"));
    // The scale is read out as one value, such as "4 out of 5", in place of five loose symbols.
    scale->setAccessibleName(ChatModelHelpModalView::ratingAccessibilityLabel(value));
    auto *row = new QHBoxLayout(scale);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const int pixelSize = symbol == QStringLiteral("star.fill") ? 11 : 8;
    for (int i = 0; i < 5; ++i) {
        // With a value of 3, copies 0, 1 and 2 take the accent and copies 3 and 4 stay dim. A
        // value of 0 leaves all five dim, and anything above 5 looks the same as 5.
        const QColor ink = i < value ? SystemColors::accent() : SystemColors::withOpacity(Qt::white, 0.18);
        QLabel *glyph = chatViewLabel(symbolGlyph(symbol), pixelSize, QFont::DemiBold, ink, scale);
        glyph->setObjectName(QStringLiteral("ratingGlyph"));
        row->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    return scale;
}

// Every table line has its own layout, so these fixed widths are what line the columns up from one
// line to the next. They add up to 278; with three gaps of 14 and side padding of 12 each, a line
// uses 344 and the description gets the rest.
constexpr int kModelColumnWidth = 128;
constexpr int kRatingColumnWidth = 78;
constexpr int kUsageColumnWidth = 72;

// One line of the table: the four columns 14 apart, their tops aligned, inside `padding`.
QWidget *tableLine(QWidget *model, QWidget *description, QWidget *rating, QWidget *usage, QMargins padding, QWidget *parent)
{
    auto *line = new QWidget(parent);
    // Adding a cell to this layout makes `line` its parent, whichever parent the cell was created
    // with.
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(padding);
    row->setSpacing(14);
    model->setFixedWidth(kModelColumnWidth);
    rating->setFixedWidth(kRatingColumnWidth);
    usage->setFixedWidth(kUsageColumnWidth);
    row->addWidget(model, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(description, 1, Qt::AlignTop);
    row->addWidget(rating, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(usage, 0, Qt::AlignTop | Qt::AlignLeft);
    return line;
}

} // namespace

const QList<ChatModelHelpModalView::ModelGuidanceRow> &ChatModelHelpModalView::guidanceRows()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order of the table's lines.
    static const QList<ModelGuidanceRow> rows{
        {QStringLiteral("Claude 4.7 Opus"),
         QStringLiteral("The best overall model for complex editing tasks and detailed work"), 5, 5},
        {QStringLiteral("ChatGPT-5.5"), QStringLiteral("A strong choice, capable of handling long editing tasks"), 4, 4},
        {QStringLiteral("Gemini 3.5 Flash"), QStringLiteral("Fastest option, best for quick edits"), 3, 3},
    };
    return rows;
}

// The 5 in the text has to match the number of copies ratingView draws.
QString ChatModelHelpModalView::ratingAccessibilityLabel(int value)
{
    return QString::number(value) + QStringLiteral(" out of 5");
}

ChatModelHelpModalView::ChatModelHelpModalView(std::function<void(bool)> setShowChatModelHelpButton, QWidget *parent)
    : QDialog(parent), m_setShowChatModelHelpButton(std::move(setShowChatModelHelpButton))
{
    setWindowTitle(QStringLiteral("Which AI model should I use?"));
    setFixedSize(sheetSize);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    setPalette(background);

    const QColor primary = SystemColors::primaryText();
    const QColor secondary = SystemColors::secondaryText();
    auto *column = new QVBoxLayout(this);
    // No margins or spacing here, so the dividers run from edge to edge; each section brings its
    // own margins instead.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(22, 16, 22, 16);
    // Reads back the title set above, so the heading and the window's title can't differ; the
    // title must be set first.
    header->addWidget(chatViewLabel(windowTitle(), 17, QFont::DemiBold, primary, this));
    header->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("modelHelpClose"));
    close->setText(symbolGlyph(QStringLiteral("xmark")));
    close->setFixedSize(28, 28);
    close->setAutoRaise(true);
    QFont closeFont = close->font();
    closeFont.setPixelSize(12);
    closeFont.setWeight(QFont::Bold);
    close->setFont(closeFont);
    // A plain button: the symbol alone, with no plate or outline under the pointer.
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                             .arg(secondary.name(QColor::HexArgb)));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    // Rejecting closes the dialog without touching the stored choice, just as Escape does.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(helpDivider(this));

    auto *scroll = new QScrollArea(this);
    // The body follows the viewport's width, so long text wraps instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(22, 22, 22, 22);
    bodyColumn->setSpacing(18);

    auto *table = new QFrame(body);
    table->setObjectName(QStringLiteral("modelHelpTable"));
    ContinuousPlate::under(table, QColor(255, 255, 255, 11), 8, QColor(255, 255, 255, 20));
    auto *lines = new QVBoxLayout(table);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    QWidget *tableHeader = tableLine(chatViewLabel(QStringLiteral("MODEL"), 12, QFont::DemiBold, secondary, table),
                                chatViewLabel(QStringLiteral("DESCRIPTION"), 12, QFont::DemiBold, secondary, table),
                                chatViewLabel(QStringLiteral("RATING"), 12, QFont::DemiBold, secondary, table),
                                chatViewLabel(QStringLiteral("USAGE"), 12, QFont::DemiBold, secondary, table),
                                QMargins(12, 10, 12, 10), table);
    // The tableHeader's band follows the table's rounded top corners.
    tableHeader->setObjectName(QStringLiteral("modelHelpHeader"));
    tableHeader->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget so that the labels inside it don't pick up the band. It
    // must match the object name, and its 8px corners repeat the 8 given to the plate.
    tableHeader->setStyleSheet(QStringLiteral("#modelHelpHeader { background: rgba(255,255,255,9); border-top-left-radius: 8px; "
                                         "border-top-right-radius: 8px; }"));
    lines->addWidget(tableHeader);
    for (const ModelGuidanceRow &guidance : guidanceRows()) {
        // A divider comes before each row, the first included, which parts it from the header.
        // None follows the last row, where the table's own edge ends it.
        lines->addWidget(helpDivider(table));
        auto *description = chatViewLabel(guidance.description, 13, QFont::Normal, secondary, table);
        description->setWordWrap(true);
        QWidget *line = tableLine(chatViewLabel(guidance.model, 13, QFont::DemiBold, primary, table), description,
                                  ratingView(QStringLiteral("star.fill"), guidance.rating, table),
                                  ratingView(QStringLiteral("circle.fill"), guidance.usage, table), QMargins(12, 12, 12, 12), table);
        line->setObjectName(QStringLiteral("modelHelpRow"));
        lines->addWidget(line);
    }
    bodyColumn->addWidget(table);

    // The explanation's heading and text keep together, 8 apart.
    auto *thinking = new QVBoxLayout;
    thinking->setSpacing(8);
    QLabel *thinkingTitle = chatViewLabel(QStringLiteral("Explain quick vs deep thinking?"), 13, QFont::DemiBold, primary, body);
    thinkingTitle->setObjectName(QStringLiteral("thinkingTitle"));
    thinking->addWidget(thinkingTitle);
    auto *explanation = chatViewLabel(
        QStringLiteral("This refers to the amount of thinking effort used by the model to process your message. Deep "
                       "thinking usually takes significantly longer than quick thinking and can consume 2-3 times the "
                       "usage."),
        13, QFont::Normal, secondary, body);
    explanation->setObjectName(QStringLiteral("thinkingExplanation"));
    explanation->setWordWrap(true);
    thinking->addWidget(explanation);
    bodyColumn->addLayout(thinking);
    // Takes up spare height, so the table and the text stay at the top when the body is shorter
    // than the viewport.
    bodyColumn->addStretch(1);
    // The body was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(body);
    // The stretch gives the scroll area the height left by the header and footer, so those two
    // stay in view while the body scrolls.
    column->addWidget(scroll, 1);
    column->addWidget(helpDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(22, 14, 22, 14);
    footer->setSpacing(8);
    footer->addStretch(1);
    auto *dontShow = new QPushButton(QStringLiteral("Don't show this again"), this);
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has focus.
    // With that off, Enter goes to the default button below and can't hide the help by accident.
    dontShow->setAutoDefault(false);
    connect(dontShow, &QPushButton::clicked, this, &ChatModelHelpModalView::dontShowAgain);
    auto *ok = new QPushButton(QStringLiteral("Ok, got it"), this);
    ok->setDefault(true);
    // Accepting stores nothing, so the help button's setting stays as it was.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // A regular push button's title is the system font at 13 points, as the rest of the sheet,
    // not whatever size the desktop gives its controls.
    for (QPushButton *button : {dontShow, ok}) {
        QFont title = button->font();
        title.setPixelSize(textStylePixelSize(TextStyle::body));
        button->setFont(title);
        footer->addWidget(button);
    }
    column->addLayout(footer);
    m_dontShowAgain = dontShow;
    m_ok = ok;
}

// Passes false to the callback, if one was given, then stores false under the help button's key.
// The store doesn't depend on the callback, so the choice is written even without one. Accepting
// comes last and gives the same dialog result as Ok, so a caller can't tell the two apart by the
// result code alone.
void ChatModelHelpModalView::dontShowAgain()
{
    if (m_setShowChatModelHelpButton)
        m_setShowChatModelHelpButton(false);
    StandardDefaults::setBool(ChatComposerRules::showChatModelHelpButtonKey, false);
    accept();
}

} // namespace quorvel
