/*
 * Builds the screen shown before a chat has messages: a greeting, a row of project pills, the
 * composer and a list of prompt suggestions, in one scrolling column over a painted background.
 * The rules at the top are plain functions of their arguments, which decide whether the opener
 * shows, what it says and how far down it starts. The view holds no project or chat state; clicks
 * and drops are passed to the actions given at construction, and the greeting and draft title are
 * set from outside. A resize recomputes the top space and refits the greeting, since both depend
 * on the view's size.
 */
#include "Quorvel/editor/ui/chat-view/ChatModeOpener.h"

#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatModeOpenerComposerFrame.h"
#include "Quorvel/editor/ui/chat-view/attachments/ChatFileDropTarget.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace ChatModeOpenerRules {

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The order here is the order of the suggestion rows.
const QList<PromptStarter> &promptStarters()
{
    static const QList<PromptStarter> starters{
        {0, QStringLiteral("scissors"), QStringLiteral("Find the strongest moments and make a tight first cut")},
        {1, QStringLiteral("captions.bubble"), QStringLiteral("Add captions with punchy word-by-word emphasis")},
        {2, QStringLiteral("play.rectangle"), QStringLiteral("Turn these clips into a polished product demo")},
        {3, QStringLiteral("waveform.path.ecg"), QStringLiteral("Shape the pacing around the music and key beats")},
    };
    return starters;
}

// Hours 5 to 11 are morning and 12 to 16 afternoon; the rest, including 0 to 4, is evening. Hour 3
// with the first name Sam gives "Good evening, Sam", and without a name the comma is left out too.
QString greeting(int hour, const std::optional<QString> &firstName)
{
    QString text;
    if (hour >= 5 && hour <= 11)
        text = QStringLiteral("Good morning");
    else if (hour >= 12 && hour <= 16)
        text = QStringLiteral("Good afternoon");
    else
        text = QStringLiteral("Good evening");
    if (firstName)
        text += QStringLiteral(", ") + *firstName;
    return text;
}

std::optional<QString> greetingFirstName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(*name);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The trimmed text is not empty and does not start with a space, so there is a first part to
    // take. A name without spaces is returned whole.
    return trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
}

// Takes 23 % of the height, held between 58 and 170: a height of 200 gives 46 and so 58, 600 gives
// 138, and 1000 gives 230 and so 170.
double topSpace(double availableHeight)
{
    return std::max(58.0, std::min(170.0, 0.23 * availableHeight));
}

// A missing project and a project whose draft has no name read differently, so the pill tells the
// two apart.
QString currentDraftPillTitle(const std::optional<Project> &project)
{
    if (!project)
        return QStringLiteral("No project");
    return project->draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project->draft.name;
}

bool isActive(const QStringList &launchArguments, bool hasMessages, bool hasQueuedMessage, bool isOpeningProject,
              bool isRestoringBackup)
{
    // The launch argument is required, and any one of the other four states turns the opener off.
    // A queued message counts like a sent one, so the opener gives way before the message reaches
    // the stream.
    return launchArguments.contains(chatModeArgument) && !hasMessages && !hasQueuedMessage && !isOpeningProject &&
           !isRestoringBackup;
}

} // namespace ChatModeOpenerRules

namespace {

const QColor &openerAmber()
{
    static const QColor amber = QColor::fromRgbF(0.93f, 0.71f, 0.26f);
    return amber;
}

QColor openerWhite(double opacity)
{
    return SystemColors::withOpacity(Qt::white, opacity);
}

// A block of the opener's column that takes the column's width up to its maximum, centred in it:
// its ideal width is that maximum, and it may be narrowed to nothing.
class CappedBlock : public QWidget {
public:
    CappedBlock(int maximumWidth, QWidget *parent) : QWidget(parent)
    {
        setMaximumWidth(maximumWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {maximumWidth(), QWidget::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
};

QFont openerFont(const QFont &base, double pixelSize, QFont::Weight weight)
{
    QFont font = base;
    // Pixel sizes are whole numbers, so the half sizes used below round up: 13.5 becomes 14 and
    // 10.5 becomes 11.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace

// ---- Pill ---------------------------------------------------------------------------------------

ChatModeOpenerPill::ChatModeOpenerPill(QString iconName, QString title, bool isProminent, QWidget *parent)
    : QAbstractButton(parent), m_iconName(std::move(iconName)), m_isProminent(isProminent)
{
    setText(std::move(title));
    setFont(openerFont(font(), 12, QFont::Medium));
    // Without a focus policy a click on a pill leaves the keyboard focus where it was, for
    // instance in the composer.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(30);
}

void ChatModeOpenerPill::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    update();
}

QSize ChatModeOpenerPill::sizeHint() const
{
    // The title's whole width, rounded up: a width rounded down would cut the title to "…".
    const int title = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    // The width is 10 of padding at each end, a 14 wide icon, a gap of 6 and the title. It must
    // agree with paintEvent, which gives the title the widget's width less 40: a title 61.2 wide
    // is rounded to 62, the pill becomes 102, and 62 is left for the text.
    return {20 + 14 + 6 + title, 30};
}

QSize ChatModeOpenerPill::minimumSizeHint() const
{
    const int ellipsis = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QChar(0x2026))));
    // Room for the icon and one ellipsis is the least a pill shrinks to. The min keeps this from
    // exceeding the size hint when the title is narrower than an ellipsis.
    return {std::min(sizeHint().width(), 20 + 14 + 6 + ellipsis), 30};
}

void ChatModeOpenerPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres and inside the widget. At a
    // height of 30 the body is 29 high, so the corner radius of 14.5 makes a full capsule.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = roundedRectPath(body, body.height() / 2);
    painter.fillPath(capsule, openerWhite(m_isProminent ? 0.105 : 0.065));
    painter.setPen(QPen(openerWhite(m_isProminent ? 0.13 : 0.08), 1));
    painter.drawPath(capsule);
    painter.setFont(openerFont(font(), 11, QFont::DemiBold));
    painter.setPen(m_isProminent ? SystemColors::withOpacity(openerAmber(), 0.95) : openerWhite(0.62));
    const QRectF icon(10, (height() - 14) / 2.0, 14, 14);
    painter.drawText(icon, Qt::AlignCenter, symbolGlyph(m_iconName));
    painter.setFont(font());
    painter.setPen(openerWhite(m_isProminent ? 0.86 : 0.7));
    const QRectF title(icon.right() + 6, 0, width() - icon.right() - 16, height());
    // Eliding in the middle keeps both the start and the end of a long draft name readable.
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideMiddle, title.width()));
}

// ---- Suggestion row -----------------------------------------------------------------------------

ChatModePromptStarterRow::ChatModePromptStarterRow(ChatModeOpenerRules::PromptStarter prompt, QWidget *parent)
    : QAbstractButton(parent), m_prompt(std::move(prompt)),
      m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setText(m_prompt.text);
    setFont(openerFont(font(), 13.5, QFont::Medium));
    setFixedHeight(48);
    setFocusPolicy(Qt::NoFocus);
}

namespace {

QColor blended(const QColor &rest, const QColor &hovered, double t)
{
    // Opacity is blended along with the colour, because the resting white and the hovered amber
    // differ in both: halfway, an alpha of 0.55 going to 1 is 0.775.
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

} // namespace

void ChatModePromptStarterRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hovered look comes and goes with the hover's ease: each colour moves between its two values.
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 11), openerWhite(0.05 * t));
    const QRectF tile(10, (height() - 27) / 2.0, 27, 27);
    painter.fillPath(continuousRoundedRect(tile, 7), openerWhite(0.045 + (0.09 - 0.045) * t));
    painter.setFont(openerFont(font(), 12.5, QFont::DemiBold));
    painter.setPen(blended(openerWhite(0.55), openerAmber(), t));
    painter.drawText(tile, Qt::AlignCenter, symbolGlyph(m_prompt.iconName));
    // The arrow ends the row; before it a spacer of at least 8, with the row's 12 on both sides.
    const QFont arrowFont = openerFont(font(), 11, QFont::DemiBold);
    const QString arrow = symbolGlyph(QStringLiteral("arrow.up"));
    const double arrowWidth = QFontMetricsF(arrowFont).horizontalAdvance(arrow);
    const QRectF arrowRect(width() - 10 - arrowWidth, 0, arrowWidth, height());
    painter.setFont(font());
    painter.setPen(openerWhite(0.66 + (0.95 - 0.66) * t));
    // The arrow's room is kept even while it is hidden, so the text does not shift or get cut
    // differently on hover. In a row 700 wide with an arrow 9 wide, the arrow starts at 681, the
    // text starts at 49 and is 600 wide, and the 32 between them are the two gaps of 12 and the
    // spacer of 8. A very narrow row gives the text a width of 0, not a negative one.
    const QRectF textRect(tile.right() + 12, 0, std::max(0.0, arrowRect.left() - 12 - 8 - 12 - tile.right() - 12), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
    if (t > 0) {
        painter.setFont(arrowFont);
        painter.setPen(openerWhite(0.55 * t));
        painter.drawText(arrowRect, Qt::AlignCenter, arrow);
    }
}

void ChatModePromptStarterRow::setHovered(bool hovered)
{
    // A repeated report of the same state does not restart the ease.
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeOut, 0.12});
    // The ticker runs until the hover value settles, so it has to be started again for each
    // transition.
    m_hoverFrames->kick();
    update();
}

void ChatModePromptStarterRow::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void ChatModePromptStarterRow::leaveEvent(QEvent *)
{
    setHovered(false);
}

void ChatModePromptStarterRow::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // Hidden with the opener, it never hears the pointer leave: it comes back at rest.
    m_isHovered = false;
    // The value is set without a transition, so no half-finished fade shows when the row returns.
    // Clearing the flag as well matters: otherwise setHovered would take the next enter for a
    // repeat and ignore it.
    m_hover.set(0);
    update();
}

// ---- Opener -------------------------------------------------------------------------------------

ChatModeOpenerView::ChatModeOpenerView(QWidget *composer, QWidget *addAssetsButton, QWidget *chipRow, Actions actions,
                                       QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    // As with the other actions, the handler is looked up when the drop happens and skipped if it
    // is empty.
    new ChatFileDropTarget(this, [this](QList<QUrl> urls) {
        if (m_actions.dropURLs)
            m_actions.dropURLs(std::move(urls));
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("chatModeOpenerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    // The top margin of 58 is the lower bound of topSpace and holds until the first resize sets
    // the real one. The side margins of 28 are subtracted again in fitGreeting, so the two must
    // change together.
    m_column->setContentsMargins(28, 58, 28, 44);
    m_column->setSpacing(26);

    auto *greetingBlock = new QVBoxLayout;
    greetingBlock->setSpacing(9);
    auto *greetingRow = new QHBoxLayout;
    greetingRow->setSpacing(12);
    // This stretch and the one after the greeting share the spare width, which keeps the symbol
    // and the text centred as a pair.
    greetingRow->addStretch(1);
    auto *wand = new QLabel(symbolGlyph(QStringLiteral("wand.and.sparkles")), content);
    wand->setFont(openerFont(font(), 26, QFont::DemiBold));
    wand->setObjectName(QStringLiteral("chatModeWand"));
    // This is openerAmber written for a style sheet: 0.93, 0.71 and 0.26 of 255 are 237, 181 and
    // 66.
    wand->setStyleSheet(QStringLiteral("color: rgb(237,181,66);"));
    // An amber glow round the symbol (0.3, radius 12, not moved): a blur of twice the radius
    // spreads as far as the platform's shadow does.
    auto *glow = new QGraphicsDropShadowEffect(wand);
    glow->setColor(SystemColors::withOpacity(openerAmber(), 0.3));
    glow->setBlurRadius(24);
    glow->setOffset(0, 0);
    wand->setGraphicsEffect(glow);
    greetingRow->addWidget(wand, 0, Qt::AlignBaseline);
    m_greeting = new QLabel(content);
    m_greeting->setObjectName(QStringLiteral("chatModeGreeting"));
    // The greeting contains the user's name, so it is shown literally and a name with angle
    // brackets is not read as markup.
    m_greeting->setTextFormat(Qt::PlainText);
    QFont serif = openerFont(font(), greetingSize, QFont::Normal);
    // The style hint lets the font system choose another serif face where the named family is not
    // installed.
    serif.setStyleHint(QFont::Serif);
    serif.setFamily(QStringLiteral("DejaVu Serif"));
    m_greeting->setFont(serif);
    // Kept because fitGreeting needs the symbol's width to know how much of the row is left for
    // the text.
    m_wand = wand;
    m_greeting->setStyleSheet(QStringLiteral("color: rgba(255,255,255,245);"));
    greetingRow->addWidget(m_greeting, 0, Qt::AlignBaseline);
    greetingRow->addStretch(1);
    greetingBlock->addLayout(greetingRow);
    auto *question = new QLabel(QStringLiteral("What should we make in Quorvel?"), content);
    question->setObjectName(QStringLiteral("chatModeQuestion"));
    question->setAlignment(Qt::AlignCenter);
    question->setFont(openerFont(font(), 14.5, QFont::Medium));
    question->setStyleSheet(QStringLiteral("color: rgba(255,255,255,128);"));
    greetingBlock->addWidget(question);
    m_column->addLayout(greetingBlock);

    auto *openerBlock = new CappedBlock(720, content);
    openerBlock->setObjectName(QStringLiteral("chatModeOpenerBlock"));
    auto *openerColumn = new QVBoxLayout(openerBlock);
    openerColumn->setContentsMargins(0, 0, 0, 0);
    openerColumn->setSpacing(10);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_draftPill = new ChatModeOpenerPill(QStringLiteral("sparkles.rectangle.stack"), QString(), true, openerBlock);
    m_draftPill->setObjectName(QStringLiteral("draftPill"));
    // The draft pill is a label in the shape of a button: mouse events pass through it, so it
    // needs no click handler. Its title stays empty until setDraftPillTitle is called.
    m_draftPill->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_openPill = new ChatModeOpenerPill(QStringLiteral("folder"), QStringLiteral("Open"), false, openerBlock);
    new HoverTooltipModifier(m_openPill, QStringLiteral("Open project"));
    m_newPill = new ChatModeOpenerPill(QStringLiteral("plus"), QStringLiteral("New"), false, openerBlock);
    new HoverTooltipModifier(m_newPill, QStringLiteral("New project"));
    connect(m_openPill, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openProject)
            m_actions.openProject();
    });
    connect(m_newPill, &QAbstractButton::clicked, this, [this] {
        if (m_actions.newProject)
            m_actions.newProject();
    });
    // A row too narrow for a long draft name narrows the draft pill; Open and New keep their titles.
    m_openPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_newPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pills->addWidget(m_draftPill);
    pills->addWidget(m_openPill);
    pills->addWidget(m_newPill);
    // The add button, the chip row and the composer are made by the caller and may each be null,
    // in which case their place in the block is left out. Those that are given become children of
    // the block through its layouts.
    if (addAssetsButton)
        pills->addWidget(addAssetsButton);
    pills->addStretch(1);
    openerColumn->addLayout(pills);
    if (chipRow)
        openerColumn->addWidget(chipRow);
    if (composer)
        openerColumn->addWidget(composer);
    // The cast gives null both for a missing composer and for a widget of another class, and then
    // no frame is made.
    if (auto *input = qobject_cast<ChatComposerInput *>(composer))
        new ChatModeOpenerComposerFrame(input, content);
    // With an alignment the layout gives the block its size hint's width instead of the whole
    // column. CappedBlock reports its maximum there, so the block is 720 wide where there is room
    // and narrower where there is not.
    m_column->addWidget(openerBlock, 0, Qt::AlignHCenter);

    auto *suggestions = new CappedBlock(700, content);
    suggestions->setObjectName(QStringLiteral("chatModeSuggestions"));
    auto *suggestionColumn = new QVBoxLayout(suggestions);
    suggestionColumn->setContentsMargins(0, 6, 0, 0);
    suggestionColumn->setSpacing(2);
    auto *heading = new QLabel(QStringLiteral("SUGGESTIONS"), suggestions);
    heading->setObjectName(QStringLiteral("chatModeSuggestionsHeading"));
    QFont headingFont = openerFont(font(), 10.5, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(headingFont);
    heading->setStyleSheet(QStringLiteral("color: rgba(255,255,255,87); padding: 0 10px 2px 10px;"));
    suggestionColumn->addWidget(heading);
    for (const auto &starter : ChatModeOpenerRules::promptStarters()) {
        auto *row = new ChatModePromptStarterRow(starter, suggestions);
        // The starter is captured by copy, so each row's handler carries its own prompt.
        connect(row, &QAbstractButton::clicked, this, [this, starter] {
            if (m_actions.applyPromptStarter)
                m_actions.applyPromptStarter(starter);
        });
        suggestionColumn->addWidget(row);
        m_starterRows.append(row);
    }
    m_column->addWidget(suggestions, 0, Qt::AlignHCenter);
    // Spare height collects below the suggestions, so the greeting stays at the distance topSpace
    // gives instead of being spread down the column.
    m_column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void ChatModeOpenerView::setGreeting(const QString &greeting)
{
    // The uncut text is kept apart from the label's, which may hold an elided version; a wider
    // view can then show the whole greeting again.
    m_fullGreeting = greeting;
    fitGreeting();
}

// The greeting keeps one line: it shrinks to fit the row, down to 0.8 of its size, and is cut
// with an ellipsis only beyond that.
void ChatModeOpenerView::fitGreeting()
{
    // What is left of the row after both side margins, the symbol and the gap of 12: a view 600
    // wide with a symbol 30 wide leaves 502.
    const double available = width() - 2 * 28.0 - m_wand->sizeHint().width() - 12;
    QFont font = m_greeting->font();
    // Measuring starts from the full size, not from the label's current one, which an earlier fit
    // may have reduced; otherwise the text would never grow back.
    font.setPixelSize(greetingSize);
    const double full = QFontMetricsF(font).horizontalAdvance(m_fullGreeting);
    if (full > available && full > 0) {
        // If greetingSize were 40, a text 600 wide with 540 available would get size 36. With 400
        // available the ratio gives 26, below the limit of 32, so it stays at 32 and the next step
        // cuts it.
        const int smallest = int(std::ceil(greetingSize * 0.8));
        font.setPixelSize(std::max(smallest, int(std::floor(greetingSize * available / full))));
    }
    m_greeting->setFont(font);
    // In a view narrower than its margins the available width is negative, so it is raised to 0
    // before eliding.
    m_greeting->setText(QFontMetricsF(font).elidedText(m_fullGreeting, Qt::ElideRight, std::max(0.0, available)));
}

void ChatModeOpenerView::setDraftPillTitle(const QString &title)
{
    m_draftPill->setTitle(title);
}

QString ChatModeOpenerView::greetingText() const
{
    return m_fullGreeting;
}

int ChatModeOpenerView::shownTopSpace() const
{
    // Reads the margin in force, so before the first resize this is the initial 58 and not a value
    // computed from the height.
    return m_column->contentsMargins().top();
}

void ChatModeOpenerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area = QRectF(rect());
    // The opaque base comes first because the two gradients over it are mostly transparent.
    painter.fillRect(area, QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    // The glow is centred 28 % of the way down and has a fixed radius of 460, so it moves with the
    // view's size but does not grow with it.
    QRadialGradient glow(QPointF(area.width() * 0.5, area.height() * 0.28), 460);
    glow.setColorAt(0, SystemColors::withOpacity(openerAmber(), 0.06));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(area, glow);
    // The shade lightens the top slightly, fades out at half height and darkens towards the bottom
    // edge.
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, openerWhite(0.025));
    shade.setColorAt(0.5, Qt::transparent);
    shade.setColorAt(1, SystemColors::withOpacity(Qt::black, 0.16));
    painter.fillRect(area, shade);
}

void ChatModeOpenerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QMargins margins = m_column->contentsMargins();
    // The view's own height is used, not that of the scrolled content, so changing the margin does
    // not feed back into its own calculation. A height of 600 gives a top margin of 138.
    margins.setTop(int(std::lround(ChatModeOpenerRules::topSpace(height()))));
    m_column->setContentsMargins(margins);
    fitGreeting();
}

} // namespace quorvel
