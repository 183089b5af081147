/*
 * Builds the skills catalogue and plays its typing demonstration. The constructor assembles
 * header, help section and list, and the help section creates the widgets the demonstration later
 * drives. Showing the modal starts a cycle: startDemo() prepares the bubble and the steps, then
 * runStep() shows a frame and schedules the next until the cycle ends and the next example begins.
 * Hiding, collapsing the help or dismissing goes through stopDemo(), which relies on
 * m_isCycleRunning to count a cut cycle once. Insert buttons call the presenter's action and then
 * dismiss.
 */
#include "shared/chat-widgets/skills/SkillsModalView.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/ShiftedFadeEffect.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/config/UserSettings.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

using namespace std::chrono_literals;

namespace {

const QColor kAccent(10, 132, 255);
const QColor kSystemGray(142, 142, 147);
const QColor kPrimary(255, 255, 255, 230);
const QColor kSecondary(235, 235, 245, 153);

// The motions of the catalogue.
constexpr KitTiming kHelpToggleTiming{KitCurve::easeInOut, 0.22};
// The fade out takes 0.28 s and the last step of a cycle holds 500 ms, so in a cycle that runs to
// its end the bubble is gone before startDemo() gives it the next example's text.
constexpr KitTiming kBubbleTiming{KitCurve::easeOut, 0.28};
// As long as the 500 ms between two calls of blink(), so each fade ends as the next begins; change
// the two together.
constexpr KitTiming kCaretFadeTiming{KitCurve::easeInOut, 0.5};
constexpr KitTiming kInsertHoverTiming{KitCurve::easeOut, 0.12};
constexpr double kBubbleRise = 10;

// Replaces the colour's own alpha rather than scaling it. For a colour that is already translucent
// the caller multiplies the two first, as the caret does. `alpha` must lie within 0 to 1.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Restyles the label it is given and returns it, so making and styling fit in one expression and a
// subclass such as TypedLine can pass through. Plain text format keeps commands and blurbs from
// being read as markup.
QLabel *styledLabel(QLabel *label, int pixelSize, QFont::Weight weight, const QColor &colour, bool monospaced = false,
                    bool wraps = false)
{
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (monospaced)
        font.setFamily(QStringLiteral("monospace"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Inside a button a label would take the button's text colour.
    label->setForegroundRole(QPalette::WindowText);
    label->setWordWrap(wraps);
    return label;
}

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, bool monospaced = false,
                  bool wraps = false)
{
    return styledLabel(new QLabel(text), pixelSize, weight, colour, monospaced, wraps);
}

QLabel *textLabel(const QString &text, TextStyle style, QFont::Weight weight, const QColor &colour, bool monospaced = false,
                  bool wraps = false)
{
    return textLabel(text, textStylePixelSize(style), weight, colour, monospaced, wraps);
}

QFrame *divider(int leadingInset = 0)
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 26));
    line->setPalette(palette);
    line->setContentsMargins(leadingInset, 0, 0, 0);
    if (leadingInset == 0)
        return line;
    // An automatically filled background covers a widget's margins too, so the inset comes from
    // the layout of an unfilled holder: with 70 the visible line starts 70 from the holder's left
    // edge.
    auto *holder = new QFrame;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(leadingInset, 0, 0, 0);
    layout->addWidget(line);
    holder->setFixedHeight(1);
    return holder;
}

// A filled rounded rectangle behind its children.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(double radius, QColor fill, QColor stroke = Qt::transparent)
        : m_radius(radius), m_fill(std::move(fill)), m_stroke(std::move(stroke))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 wide outline is centred on its path, half of it outside. Pulling the shape in by 0.5
        // on each side keeps the outline within the widget: a 38 by 38 tile gets a 37 by 37 shape.
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
        painter.fillPath(shape, m_fill);
        if (m_stroke.alpha() > 0) {
            painter.setPen(QPen(m_stroke, 1));
            painter.drawPath(shape);
        }
    }

private:
    double m_radius;
    QColor m_fill;
    QColor m_stroke;
};

// A button drawn only by its children: the whole line is clickable.
class PlainButton : public QAbstractButton {
protected:
    // QAbstractButton leaves painting to its subclasses, so an empty body is needed even to draw
    // nothing. Clicks on the plain labels inside reach the button because a label passes on mouse
    // presses it does not use.
    void paintEvent(QPaintEvent *) override {}
};

// The round insert button of a row: under the pointer its accent circle turns opaque and grows
// a little.
class InsertButton : public HoverTrackingButton {
public:
    // The ticker's condition reads m_hover, which is declared before m_frames and so is
    // constructed first. Each change of target is followed by kick(), since the ticker has no
    // other notice that the value is moving again.
    explicit InsertButton(QWidget *parent)
        : HoverTrackingButton(parent), m_frames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double hover = std::clamp(m_hover.value(), 0.0, 1.0);
        // The whole label grows about its centre: the circle and its symbol.
        const QPointF centre(width() / 2.0, height() / 2.0);
        // At half hover the scale is 1.03 and the circle's alpha 0.85. At full hover the 26 wide
        // circle measures 27.56, which still fits the button's fixed 28; a larger growth would be
        // cut at the edges.
        const double scale = 1 + 0.06 * hover;
        // The last transform set is the first applied to a point: the centre moves to the origin,
        // the label is scaled there, then it moves back. In another order the circle would drift
        // away from its place as it grows.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        const QRectF circle(centre - QPointF(13, 13), QSizeF(26, 26));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(kAccent, 0.7 + 0.3 * hover));
        painter.drawEllipse(circle);
        QFont font = this->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, symbolGlyph(QStringLiteral("arrow.up.message.fill")));
    }
    void enterEvent(QEnterEvent *event) override
    {
        HoverTrackingButton::enterEvent(event);
        transition(m_hover, 1, kInsertHoverTiming);
        m_frames->kick();
    }
    void leaveEvent(QEvent *event) override
    {
        HoverTrackingButton::leaveEvent(event);
        transition(m_hover, 0, kInsertHoverTiming);
        m_frames->kick();
    }

private:
    AnimatedValue m_hover{0};
    FrameTicker *m_frames;
};

// The help toggle's chevron: pointing down while the section is open, turned a quarter
// counter-clockwise to point right while it is closed, turning with the section.
class HelpChevron : public QWidget {
public:
    // Starts at the end that matches `open`, so a newly built chevron stands still; a later
    // setOpen() with the other value makes it turn.
    explicit HelpChevron(bool open)
        : m_openness(open ? 1 : 0), m_frames(new FrameTicker(this, [this] { return !m_openness.isSettled(); }))
    {
        setFont(textStyleFont(font(), TextStyle::caption, QFont::DemiBold));
        setFixedSize(14, 14);
    }
    void setOpen(bool open)
    {
        transition(m_openness, open ? 1 : 0, kHelpToggleTiming);
        m_frames->kick();
    }
    // In degrees, where Qt counts clockwise as positive: 0 when open, -45 halfway and -90 when
    // closed. The clamp keeps the angle between the two ends.
    double angle() const { return -90 * (1 - std::clamp(m_openness.value(), 0.0, 1.0)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin at the widget's centre the rotation turns the glyph on the spot, and the
        // text rectangle is given around that origin to match.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle());
        painter.setPen(kSecondary);
        painter.drawText(QRectF(-width() / 2.0, -height() / 2.0, width(), height()), Qt::AlignCenter,
                         symbolGlyph(QStringLiteral("chevron.down")));
    }

private:
    AnimatedValue m_openness;
    FrameTicker *m_frames;
};

// The demonstration's input line: its text on one line, cut at the tail when it is too long.
class TypedLine : public QLabel {
public:
    // Keeps the whole text in m_text, since the label itself may hold a shortened one.
    // updateGeometry() makes the layout ask for the new width, and a resize that follows cuts the
    // text again; cutting here as well covers a text change that leaves the width as it was.
    void setTypedText(const QString &text)
    {
        m_text = text;
        updateGeometry();
        elide();
    }
    // A minimum width of 0 lets the layout make the line narrower than its text. With QLabel's own
    // minimum a long example would push the input line wider instead of being cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // The text's advance rounded up: a whole-pixel width rounded down would cut a line that fits.
    QSize sizeHint() const override
    {
        // Measured from m_text and not from the label's text: a line once cut would otherwise ask
        // for just its shortened width and could not grow back. An advance of 40.2 asks for 41
        // plus the margins.
        const QMargins margins = contentsMargins();
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + margins.left() + margins.right(),
                QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cut only when the text is wider than the room the line has.
    void elide()
    {
        // Setting the text here, even from a resize, does not change the width the line asks for,
        // because both size hints take their width from elsewhere. That keeps cutting from setting
        // off another round of layout widths.
        const QFontMetricsF metrics(font());
        const qreal room = contentsRect().width();
        setText(metrics.horizontalAdvance(m_text) <= room ? m_text : metrics.elidedText(m_text, Qt::ElideRight, room));
    }
    QString m_text;
};

} // namespace

// m_opacity is declared before m_frames, so the value the ticker's condition reads exists before
// the ticker does. The pulse itself waits for the first show event.
BlinkingCursor::BlinkingCursor(QWidget *parent)
    : QWidget(parent), m_frames(new FrameTicker(this, [this] { return !m_opacity.isSettled(); }))
{
    setFixedSize(2, 14);
}

void BlinkingCursor::paintEvent(QPaintEvent *)
{
    // withAlpha() replaces the alpha, so the caret colour's own alpha of about 0.9 is multiplied
    // in: half faded, it is drawn at about 0.45.
    const double opacity = std::clamp(m_opacity.value(), 0.0, 1.0);
    if (opacity > 0)
        QPainter(this).fillRect(rect(), withAlpha(kPrimary, kPrimary.alphaF() * opacity));
}

void BlinkingCursor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event that arrives while a blink is pending leaves the running pulse alone; another
    // blink() would turn the fade round before its half second is over.
    if (!m_blink.isPending())
        blink();
}

void BlinkingCursor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ends the chain of blinks while nothing can be seen, and puts both values back to their
    // starting state, so the next show begins with a full caret fading out.
    m_blink.cancel();
    m_isVisible = true;
    m_opacity.set(1);
}

// One half of the pulse: towards the other end over half a second, then back again.
void BlinkingCursor::blink()
{
    // The flip comes before the fade, so from the starting state of true the first call fades
    // towards 0. The call then schedules itself again, and the pulse runs until hideEvent()
    // cancels it.
    m_isVisible = !m_isVisible;
    transition(m_opacity, m_isVisible ? 1 : 0, kCaretFadeTiming);
    m_frames->kick();
    m_blink.start(500ms, [this] { blink(); });
}

// `command` has been moved into m_command by the time the body runs, so the texts and the button's
// label must be read from the member.
SkillRowView::SkillRowView(SlashCommandDefinition command, QString iconName, QColor tintColor,
                           std::function<void()> onInsert, QWidget *parent)
    : QWidget(parent), m_command(std::move(command))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(14);

    auto *tile = new RoundedPanel(9, withAlpha(tintColor, 0.18));
    tile->setFixedSize(38, 38);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *icon = textLabel(symbolGlyph(iconName), 16, QFont::Medium, tintColor);
    icon->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(icon);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(textLabel(m_command.command, TextStyle::subheadline, QFont::DemiBold, kPrimary, true));
    texts->addWidget(textLabel(m_command.blurb, TextStyle::caption, QFont::Normal, kSecondary, false, true));
    row->addLayout(texts, 1);
    // The flexible space after the texts keeps the row's 14 on both of its sides: the box layout
    // gives it once beside a spacer, so the other side's is added here.
    row->addSpacing(14);

    // An empty function means the row offers no insertion: no button is made and m_insertButton
    // stays null, which callers of insertButton() must expect.
    if (onInsert) {
        auto *button = new InsertButton(this);
        const QString label = QStringLiteral("Insert ") + m_command.command + QStringLiteral(" into chat");
        button->setAccessibleName(label);
        hoverTooltip(button, label);
        // The connection owns the moved function, which therefore lasts as long as the connection
        // and not just until the constructor returns.
        connect(button, &QAbstractButton::clicked, this, [onInsert = std::move(onInsert)] { onInsert(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_insertButton = button;
    }
}

// The stored help state is read before the widgets are built, because the chevron and the slot
// start from it. updateHelpSection() has to come after makeHelpSection(), which creates the three
// widgets it uses. The list alone has a stretch and takes the spare height.
SkillsModalView::SkillsModalView(InsertAction onInsertIntoChat, Flavor flavor, QWidget *parent)
    : QWidget(parent), m_onInsertIntoChat(std::move(onInsertIntoChat)), m_flavor(flavor),
      m_isHelpExpanded(FeatureFlags::UserSettings::showSkillsModalHelp())
{
    setObjectName(QStringLiteral("skillsModal"));
    setMinimumSize(540, 600);
    // Lets the modal take keyboard focus by Tab or click, so that Escape can arrive in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider());
    column->addWidget(makeHelpSection());
    column->addWidget(divider());
    column->addWidget(makeList(), 1);
    updateHelpSection();
}

const QList<SkillsDemoExample> &SkillsModalView::demoExamples()
{
    // Filled on the first call and kept until the process ends, so the reference stays valid.
    // Commands that become visible later do not join the demonstration, though a new modal's list
    // asks the registry again.
    static const QList<SkillsDemoExample> examples = buildSkillsDemoExamples(SlashCommandRegistry::visibleCommands());
    return examples;
}

QColor SkillsModalView::backgroundColor(Flavor flavor)
{
    return flavor == Flavor::editor ? QColor::fromRgbF(0.10f, 0.11f, 0.13f) : QColor::fromRgbF(0.075f, 0.078f, 0.088f);
}

QWidget *SkillsModalView::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(QStringLiteral("Skills"), TextStyle::title2, QFont::DemiBold, kPrimary));
    titles->addWidget(textLabel(
        QStringLiteral("Trigger powerful one-shot behaviors in chat with a single slash command."),
        TextStyle::footnote, QFont::Normal, kSecondary, false, true));
    row->addLayout(titles, 1);
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("skillsDoneButton"));
    connect(done, &QPushButton::clicked, this, &SkillsModalView::dismiss);
    row->addWidget(done, 0, Qt::AlignVCenter);
    return header;
}

// Builds the toggle and the collapsible body and fills the members the rest of the class uses
// without a null check: m_chevron, m_helpToggle, m_helpSlot, m_bubble, m_bubbleFrames and
// m_typedLabel. It must run before updateHelpSection() and before the first show event.
QWidget *SkillsModalView::makeHelpSection()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);

    auto *toggle = new PlainButton;
    toggle->setObjectName(QStringLiteral("skillsHelpToggle"));
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(8);
    m_chevron = new HelpChevron(m_isHelpExpanded);
    toggleRow->addWidget(m_chevron);
    toggleRow->addWidget(textLabel(QStringLiteral("How it works"), TextStyle::headline, QFont::DemiBold, kPrimary));
    toggleRow->addStretch(1);
    toggle->setMinimumHeight(20);
    connect(toggle, &QAbstractButton::clicked, this, &SkillsModalView::toggleHelp);
    m_helpToggle = toggle;
    column->addWidget(toggle);

    // The section's items fade in and out in place while its height opens and closes; they are
    // drawn as a still picture meanwhile, since the bubble inside fades on its own.
    SlideFadeMotion motion;
    motion.edge = SlideEdge::none;
    motion.timing = kHelpToggleTiming;
    motion.drawing = SlideDrawing::still;
    m_helpSlot = new SlideFadeSlot(motion);
    m_helpSlot->setObjectName(QStringLiteral("skillsHelpBody"));
    auto *helpBody = new QWidget;
    auto *body = new QVBoxLayout(helpBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    body->addWidget(textLabel(QStringLiteral("In any chat, start your message with a slash followed by the command "
                                             "name. You can add additional notes or instructions after it:"),
                              TextStyle::subheadline, QFont::Normal, kSecondary, false, true));
    auto *sample = new RoundedPanel(6, withAlpha(kSystemGray, 0.12));
    auto *sampleLayout = new QHBoxLayout(sample);
    sampleLayout->setContentsMargins(10, 6, 10, 6);
    sampleLayout->addWidget(textLabel(QStringLiteral("/command [additional notes or instructions]"), TextStyle::callout,
                                      QFont::Normal, kPrimary, true));
    body->addWidget(sample, 0, Qt::AlignLeft);

    auto *demo = new QWidget;
    auto *demoColumn = new QVBoxLayout(demo);
    demoColumn->setContentsMargins(0, 4, 0, 0);
    demoColumn->setSpacing(0);
    // The bubble line is at least 36 tall; the 10 below it, before the input line, belong to it
    // too, so the bubble sinking out of its place is drawn there rather than cut off.
    auto *bubbleLine = new QWidget;
    bubbleLine->setObjectName(QStringLiteral("skillsDemoBubbleLine"));
    bubbleLine->setMinimumHeight(36 + int(kBubbleRise));
    auto *bubbleRow = new QHBoxLayout(bubbleLine);
    bubbleRow->setContentsMargins(0, 0, 0, int(kBubbleRise));
    bubbleRow->addStretch(1);
    m_bubble = new RoundedPanel(14, withAlpha(kAccent, 0.18));
    m_bubble->setObjectName(QStringLiteral("skillsDemoBubble"));
    auto *bubbleText = new QHBoxLayout(m_bubble);
    bubbleText->setContentsMargins(12, 8, 12, 8);
    // No gap between the two labels, so the emphasised command and the rest read as one line; a
    // space between them has to be part of the text.
    bubbleText->setSpacing(0);
    auto *commandPart = textLabel(QString(), TextStyle::callout, QFont::DemiBold, kAccent);
    // startDemo() finds this label and the next by object name and uses the result unchecked, so a
    // name changed here must change there too.
    commandPart->setObjectName(QStringLiteral("skillsDemoBubbleCommand"));
    auto *restPart = textLabel(QString(), TextStyle::callout, QFont::Normal, kPrimary);
    restPart->setObjectName(QStringLiteral("skillsDemoBubbleRest"));
    bubbleText->addWidget(commandPart);
    bubbleText->addWidget(restPart);
    bubbleRow->addWidget(m_bubble, 0, Qt::AlignBottom);
    // The bubble keeps its place while it is gone, so the input line does not move.
    m_bubble->setGraphicsEffect(new ShiftedFadeEffect(
        [this] { return m_bubblePresence.value(); },
        [this] { return int(std::lround((1 - std::clamp(m_bubblePresence.value(), 0.0, 1.0)) * kBubbleRise)); },
        m_bubble));
    // Made on the whole bubble line rather than on the bubble, since the line includes the strip
    // below that the sinking bubble passes through.
    m_bubbleFrames = new FrameTicker(bubbleLine, [this] { return !m_bubblePresence.isSettled(); });
    demoColumn->addWidget(bubbleLine);

    auto *inputLine = new RoundedPanel(10, withAlpha(kSystemGray, 0.08), withAlpha(kSystemGray, 0.25));
    auto *inputRow = new QHBoxLayout(inputLine);
    inputRow->setContentsMargins(12, 10, 12, 10);
    inputRow->setSpacing(6);
    // This has to stay a TypedLine although the member is a plain QLabel pointer: showFrame()
    // casts it back without a check.
    m_typedLabel = styledLabel(new TypedLine, textStylePixelSize(TextStyle::callout), QFont::Normal, kPrimary, true);
    m_typedLabel->setObjectName(QStringLiteral("skillsDemoTypedText"));
    inputRow->addWidget(m_typedLabel);
    inputRow->addWidget(new BlinkingCursor);
    // Takes up the free width after the caret, so the caret follows directly behind the typed text
    // instead of standing at the right edge.
    inputRow->addStretch(1);
    demoColumn->addWidget(inputLine);
    body->addWidget(demo);

    body->addWidget(textLabel(QStringLiteral("When you send it, Quorvel keeps the command visible and passes the full "
                                             "skill instruction to the agent behind the scenes."),
                              TextStyle::caption, QFont::Normal, kSecondary, false, true));
    m_helpSlot->setContent(helpBody);
    m_helpSlot->setPresent(m_isHelpExpanded, false);
    column->addWidget(m_helpSlot);
    return section;
}

QWidget *SkillsModalView::makeList()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("skillsList"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    const QList<SlashCommandDefinition> &visible = SlashCommandRegistry::visibleCommands();
    const QList<MentionItem> &items = SlashCommandRegistry::mentionItems();
    for (qsizetype index = 0; index < visible.size(); ++index) {
        // Both lists are read with one index, so mentionItems() must follow the order of
        // visibleCommands() and be at least as long; otherwise a row would get another skill's
        // icon or at() would go out of range.
        const SlashCommandDefinition &definition = visible.at(index);
        std::function<void()> onInsert;
        // The definition is captured by value because the click comes long after the loop. The
        // action runs before dismiss(), so the presenter has the command by the time dismissed()
        // reaches it. Without an action the function stays empty and the row makes no button.
        if (m_onInsertIntoChat)
            onInsert = [this, definition] {
                m_onInsertIntoChat(definition);
                dismiss();
            };
        auto *row = new SkillRowView(definition, items.at(index).iconName, items.at(index).tintColor, std::move(onInsert));
        m_rows.append(row);
        column->addWidget(row);
        // Lines go between rows and not after the last: three rows get two. The inset of 70 starts
        // them close to the texts, which begin at 20 + 38 + 14 = 72.
        if (index + 1 < visible.size())
            column->addWidget(divider(70));
    }
    // Keeps a short list at the top; without it the rows would spread over the whole height.
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the content's background filling on, so it is switched off afterwards.
    // With either fill left on, the list would cover the modal's own background colour.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// The running cycle is stopped in both directions and counted, so collapsing during the first
// example makes the next opening play the second. startDemo() does nothing when the section has
// just closed, and a hidden modal waits for showEvent().
void SkillsModalView::toggleHelp()
{
    m_isHelpExpanded = !m_isHelpExpanded;
    FeatureFlags::UserSettings::setShowSkillsModalHelp(m_isHelpExpanded);
    updateHelpSection();
    stopDemo();
    if (isVisible())
        startDemo();
}

void SkillsModalView::updateHelpSection()
{
    m_helpSlot->setPresent(m_isHelpExpanded);
    // m_chevron is a plain QWidget pointer because HelpChevron is local to these definitions;
    // makeHelpSection() always puts a HelpChevron there, which makes the unchecked cast valid.
    static_cast<HelpChevron *>(m_chevron)->setOpen(m_isHelpExpanded);
    m_helpToggle->setAccessibleName(m_isHelpExpanded ? QStringLiteral("Collapse how-it-works")
                                                     : QStringLiteral("Expand how-it-works"));
}

void SkillsModalView::startDemo()
{
    // Returning here leaves m_isCycleRunning false, so a later show or toggle can try again. The
    // check for an empty list also protects the remainder below from a division by zero.
    if (!m_isHelpExpanded || demoExamples().isEmpty())
        return;
    // m_demoIndex counts on without wrapping and the remainder picks the example: with four
    // examples, index 5 plays the one at 1.
    const SkillsDemoExample &example = demoExamples().at(m_demoIndex % demoExamples().size());
    auto *command = m_bubble->findChild<QLabel *>(QStringLiteral("skillsDemoBubbleCommand"));
    auto *rest = m_bubble->findChild<QLabel *>(QStringLiteral("skillsDemoBubbleRest"));
    // The bubble shows the record's whole text, with a registered command emphasised.
    const QString fullText = example.fullText();
    const auto prefix = SlashCommandRegistry::registeredCommandPrefix(fullText);
    // Without a registered command the first label is emptied, so nothing is left over from the
    // previous example, and the whole text goes into the second.
    command->setText(prefix ? prefix->first : QString());
    rest->setText(prefix ? prefix->second : fullText);
    m_cycle = skillsDemoCycle(fullText);
    // Set before the first step, so that a stop at any later moment counts this cycle.
    m_isCycleRunning = true;
    runStep(0);
}

// May be called repeatedly: a dismiss followed by a hide counts the cycle once, because the first
// call clears the flag. The last frame stays on the widgets until the next cycle's first step
// empties the line and sends the bubble away.
void SkillsModalView::stopDemo()
{
    m_demoStep.cancel();
    if (m_isCycleRunning) {
        m_isCycleRunning = false;
        ++m_demoIndex; // a cycle cut short still counts
    }
}

void SkillsModalView::runStep(int step)
{
    // Past the last step the cycle is complete: a "/zooms" cycle has steps 0 to 8 and ends in
    // runStep(9). startDemo() replaces m_cycle, so nothing here may read it afterwards. The new
    // cycle's first step just schedules its successor and returns, so repeated cycles do not
    // deepen the stack.
    if (step >= m_cycle.size()) {
        m_isCycleRunning = false;
        ++m_demoIndex;
        startDemo();
        return;
    }
    showFrame(m_cycle.at(step).frame);
    m_demoStep.start(m_cycle.at(step).hold, [this, step] { runStep(step + 1); });
}

void SkillsModalView::showFrame(const SkillsDemoFrame &frame)
{
    m_frame = frame;
    static_cast<TypedLine *>(m_typedLabel)->setTypedText(frame.typedText);
    // Fades in while rising into place, as a message just sent; fades out sinking back.
    if (m_bubblePresence.target() != (frame.showSentBubble ? 1 : 0)) {
        transition(m_bubblePresence, frame.showSentBubble ? 1 : 0, kBubbleTiming);
        m_bubbleFrames->kick();
    }
}

// Does not hide or delete the modal; whoever receives dismissed() has to take it away. If it stays
// visible, the demonstration rests until the help is toggled or the modal is shown again.
void SkillsModalView::dismiss()
{
    stopDemo();
    emit dismissed();
}

void SkillsModalView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        // Returning without the base call leaves the event accepted, so Escape does not travel on
        // to the parent. Other keys go to QWidget, which lets them through.
        return;
    }
    QWidget::keyPressEvent(event);
}

void SkillsModalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A cycle already running goes on undisturbed; starting over would put a second first step in
    // the middle of it.
    if (!m_isCycleRunning)
        startDemo();
}

void SkillsModalView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopDemo();
}

void SkillsModalView::paintEvent(QPaintEvent *)
{
    // The sample, bubble and input panels have translucent fills, so their final colours depend on
    // this one beneath them.
    QPainter(this).fillRect(rect(), backgroundColor(m_flavor));
}

} // namespace quorvel
