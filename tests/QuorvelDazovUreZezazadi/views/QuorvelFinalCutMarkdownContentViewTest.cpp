/*
 * Builds the answer views from Markdown strings and checks what the user would see, copy or
 * scroll. Each content view splits its text into child widgets, which the tests reach by type or
 * by object name ("code", "language", "raw"). Geometry and pixels are read only after a widget has
 * been sized by hand or shown, because layouts place their children only then. The pixel tests
 * grab a widget into an image and share the helpers for a red card, for mapping a point into it
 * and for finding drawn pixels in an area.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownContentView.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownParser.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

TEST(QuorvelFinalCutMarkdownContentViewTest, WheelRouting)
{
    // `content` and `visible` are the widths of the scrolled content and of the part in view;
    // `vertical` is the expected answer, true when the gesture belongs to the outer vertical
    // scroller.
    struct Case {
        const char *name;
        QPointF delta;
        double content;
        double visible;
        bool vertical;
    };
    // Two conditions keep a gesture in the code: the content must really overflow, and the
    // sideways delta must be at least the vertical one. So {6, 6} over 900 in 300 stays sideways,
    // while {10, 0} over 300.5 in 300 goes up, since half a point of excess does not count as
    // overflow.
    const Case cases[] = {
        {"mainly vertical over wide content", {2, 10}, 900, 300, true},
        {"horizontal over wide content", {10, 2}, 900, 300, false},
        {"equal deltas over wide content", {6, 6}, 900, 300, false},
        {"horizontal over fitting content", {10, 0}, 300, 300, true},
        {"half a point wider still fits", {10, 0}, 300.5, 300, true},
        {"zero width", {10, 0}, 0, 300, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(goesToVerticalScroller(c.delta, c.content, c.visible), c.vertical) << c.name;
}

TEST(QuorvelFinalCutMarkdownContentViewTest, BlocksBecomeTheirViews)
{
    // Five blocks in order: text, code, table, rule, code. One line break inside the first code
    // block is \r\n, so the copied code also shows that line endings come out as \n.
    const QString answer = QStringLiteral("Some **bold** words\n\n```swift\nlet x = 1\r\nlet y = 2\n```\n"
                                          "| a | b |\n|---|--:|\n| 1 | 2 |\n\n---\n```\nplain\n```");
    QuorvelFinalCutMarkdownContentView view(answer);
    auto *column = qobject_cast<QVBoxLayout *>(view.layout());
    // Fatal on purpose: the lines below dereference items by index, which would crash on a shorter
    // column. Index 3 is the rule and has no check of its own.
    ASSERT_EQ(column->count(), 5);
    EXPECT_EQ(column->spacing(), 8);
    auto *text = qobject_cast<QuorvelFinalCutMarkdownTextView *>(column->itemAt(0)->widget());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->copiedText(), QStringLiteral("Some bold words"));
    auto *code = qobject_cast<QuorvelFinalCutMarkdownCodeBlockView *>(column->itemAt(1)->widget());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->copiedText(), QStringLiteral("let x = 1\nlet y = 2"));
    EXPECT_EQ(code->findChild<QLabel *>(QStringLiteral("language"))->text(), QStringLiteral("swift"));
    auto *table = qobject_cast<QuorvelFinalCutMarkdownTableView *>(column->itemAt(2)->widget());
    ASSERT_NE(table, nullptr);
    // One-character columns are padded to three, the room that ":--" and "--:" need, so "a"
    // becomes "a  " and the right-aligned "b" becomes "  b".
    EXPECT_EQ(table->copiedText(), QStringLiteral("| a   |   b |\n| :-- | --: |\n| 1   |   2 |"));
    auto *bare = qobject_cast<QuorvelFinalCutMarkdownCodeBlockView *>(column->itemAt(4)->widget());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->findChild<QLabel *>(QStringLiteral("language")), nullptr) << "no language, no label";
    // The view is never shown here, so it gets its height from its own size hint before the
    // picture is taken.
    view.resize(420, view.sizeHint().height());
    EXPECT_TRUE(saveGrab(&view, QStringLiteral("markdown-answer")));
}

// "Copy" on a text block puts its characters on the pasteboard as displayed: no-break spaces and
// a line separator stay as they are, the Markdown syntax goes.
TEST(QuorvelFinalCutMarkdownContentViewTest, CopyKeepsNoBreakSpacesAndLineSeparators)
{
    // `shown` is this string less its four asterisks; every no-break space and the line separator
    // are still there. QTextDocument's own plain-text export would turn no-break spaces into
    // ordinary ones.
    const QString answer = QStringLiteral("Prix\u00a0: 10\u00a0km, **vite**\u00a0!\u2028suite");
    const QString shown = QStringLiteral("Prix\u00a0: 10\u00a0km, vite\u00a0!\u2028suite");
    QuorvelFinalCutMarkdownContentView view(answer);
    view.resize(420, 200);
    view.show();
    auto *text = view.findChild<QuorvelFinalCutMarkdownTextView *>();
    ASSERT_NE(text, nullptr);
    // Emptied first, so that text left by an earlier copy cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    // Sent to the viewport, which is where a scroll area receives mouse and menu events. sendEvent
    // returns only after the handler has, so the menu must open without blocking: the search below
    // needs it still on screen.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), text->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(text->viewport(), &request);
    QAction *copy = nullptr;
    // An open QMenu is a window of its own, so it is looked for among the top-level widgets and
    // not among the view's children.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Copy"))
                    copy = action;
    ASSERT_NE(copy, nullptr) << "no Copy menu";
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    // The cast relies on the menu being the action's parent, as it is when QMenu::addAction
    // creates the action from a text. Closing it keeps the popup from staying open into later
    // tests.
    qobject_cast<QMenu *>(copy->parent())->close();
}

// Plain lines take the font of the place where the view stands (the message row gives 13); a
// heading keeps its own size whatever that font is.
TEST(QuorvelFinalCutMarkdownContentViewTest, PlainTextTakesTheFontOfItsPlace)
{
    // Returns the heights of the heading line and the plain line for a view standing in a widget
    // with this font size. The font is set on the parent and reaches the view by inheritance.
    // `place` owns the layout and the view and destroys them on return, so only numbers leave the
    // lambda.
    const auto lineHeights = [](int pixelSize) {
        QWidget place;
        QFont font = place.font();
        font.setPixelSize(pixelSize);
        place.setFont(font);
        auto *column = new QVBoxLayout(&place);
        auto *view = new QuorvelFinalCutMarkdownContentView(QStringLiteral("# Title\nplain **bold** words"));
        column->addWidget(view);
        place.resize(420, 300);
        place.show();
        auto *text = view->findChild<QuorvelFinalCutMarkdownTextView *>();
        EXPECT_NE(text, nullptr);
        QTextDocument *document = text->document();
        QAbstractTextDocumentLayout *layout = document->documentLayout();
        // The first document block is the heading and the next one the plain line; this holds as
        // long as each Markdown line becomes a block of its own.
        const double heading = layout->blockBoundingRect(document->firstBlock()).height();
        const double plain = layout->blockBoundingRect(document->firstBlock().next()).height();
        return std::pair{heading, plain};
    };
    const auto [smallHeading, smallPlain] = lineHeights(10);
    const auto [largeHeading, largePlain] = lineHeights(26);
    // The two sizes are far apart so that inheritance shows clearly: from 10 to 26 the plain line
    // must grow by more than 10, while the heading may move by 1 at most. The tolerance of 2
    // allows for rounding in the document layout.
    EXPECT_NEAR(smallPlain, QFontMetrics([] { QFont f; f.setPixelSize(10); return f; }()).lineSpacing(), 2);
    EXPECT_GT(largePlain, smallPlain + 10) << "plain lines follow the place's font";
    EXPECT_NEAR(smallHeading, largeHeading, 1) << "the heading keeps its 16";
}

// A level-three heading is 13.5, not rounded to 14.
TEST(QuorvelFinalCutMarkdownContentViewTest, AThirdLevelHeadingKeepsItsHalfPoint)
{
    QuorvelFinalCutMarkdownContentView view(QStringLiteral("### Third level heading\nplain"));
    view.resize(420, 200);
    view.show();
    auto *text = view.findChild<QuorvelFinalCutMarkdownTextView *>();
    ASSERT_NE(text, nullptr);
    // An empty block would give an invalid fragment, hence the check before its format is read.
    const QTextFragment fragment = text->document()->firstBlock().begin().fragment();
    ASSERT_TRUE(fragment.isValid());
    const QFont heading = fragment.charFormat().font();
    // Asked at 13.5 (points are pixels here), neither 13 nor 14.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // QFont keeps pixel sizes as whole numbers and returns -1 when the size was set in points, so
    // 13.5 pixels can only be held as points. At 96 dots per inch that is 10.125 points: 10.125 *
    // 96 / 72 = 13.5. A size rounded to 13 or 14 misses the tolerance of 0.01.
    const double pixels = heading.pixelSize() > 0 ? heading.pixelSize() : heading.pointSizeF() * dpi / 72.0;
    EXPECT_NEAR(pixels, 13.5, 0.01);
}

TEST(QuorvelFinalCutMarkdownContentViewTest, BlankTextShowsRawAndMarkupStaysText)
{
    // Blank lines alone give no blocks to build views from, so the view falls back to a label
    // holding the input exactly, spaces and line breaks included.
    QuorvelFinalCutMarkdownContentView blank(QStringLiteral("  \n \n"));
    auto *raw = blank.findChild<QLabel *>(QStringLiteral("raw"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->text(), QStringLiteral("  \n \n"));
    // A QLabel left at its default format guesses whether its text is rich text; the fixed plain
    // format rules that out.
    EXPECT_EQ(raw->textFormat(), Qt::PlainText);

    QuorvelFinalCutMarkdownContentView html(QStringLiteral("<img src=x onerror=alert(1)> ![pic](https://x/y.png)"));
    auto *text = html.findChild<QuorvelFinalCutMarkdownTextView *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->copiedText().contains(QStringLiteral("<img src=x onerror=alert(1)>")));
    // toHtml escapes literal characters, so a typed tag comes back as "&lt;img", whereas an image
    // held by the document would be exported as "<img". The second check therefore covers both the
    // raw tag and the Markdown picture.
    EXPECT_TRUE(text->document()->toHtml().contains(QStringLiteral("&lt;img"))) << "shown as text, never as markup";
    EXPECT_FALSE(text->document()->toHtml().contains(QStringLiteral("<img"))) << "no image is loaded";
}

TEST(QuorvelFinalCutMarkdownContentViewTest, WideCodeScrollsSidewaysAndVerticalGesturesGoUp)
{
    WheelRecorder transcript;
    auto *code = new QuorvelFinalCutMarkdownCodeBlockView(std::nullopt, QString(400, QLatin1Char('x')), &transcript);
    // No layout manages the code view, so both sizes are given by hand: 400 characters in a width
    // of 300 leave something to scroll.
    transcript.resize(300, 200);
    code->setGeometry(0, 0, 300, code->sizeHint().height());
    transcript.show();
    QApplication::processEvents();
    QScrollBar *bar = code->scroller()->horizontalScrollBar();
    // With nothing to scroll, sideways gestures would go up as well and the checks below would
    // test the wrong path.
    ASSERT_GT(bar->maximum(), 0);
    wheel(code->scroller()->viewport(), QPoint(0, -40));
    EXPECT_EQ(transcript.wheels, 1);
    EXPECT_EQ(bar->value(), 0);
    // A delta of -40 moves the bar from 0 to 40, one for one with the sign reversed. The
    // recorder's count stays at 1, so a gesture used by the code is not also passed up.
    wheel(code->scroller()->viewport(), QPoint(-40, 0));
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(transcript.wheels, 1);
}

// A card of a colour the panel never uses, to see what a view draws over it.
class RedMarkdownCard : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// `card` must be an ancestor of `widget`, as mapTo requires. The result indexes a grab of the card
// directly when one image pixel stands for one widget unit.
QPoint inCard(const QWidget *widget, const QWidget *card, QPoint local) { return widget->mapTo(card, local); }

TEST(QuorvelFinalCutMarkdownContentViewTest, TextAndCodeDrawNoBoxOverTheirCard)
{
    RedMarkdownCard card;
    auto *column = new QVBoxLayout(&card);
    auto *view = new QuorvelFinalCutMarkdownContentView(QStringLiteral("A short line\n\n```\nx\n```"));
    column->addWidget(view);
    card.resize(420, 200);
    card.show();
    QApplication::processEvents();
    const QImage image = card.grab().toImage();

    auto *text = view->findChild<QuorvelFinalCutMarkdownTextView *>();
    ASSERT_NE(text, nullptr);
    // The line is much shorter than the view, so a point 4 pixels from the right edge lies beyond
    // its last letter.
    EXPECT_EQ(image.pixelColor(inCard(text, &card, QPoint(text->width() - 4, 2))), QColor(Qt::red))
        << "the card shows beside the text";

    auto *code = view->findChild<QuorvelFinalCutMarkdownCodeBlockView *>();
    ASSERT_NE(code, nullptr);
    auto *label = code->findChild<QLabel *>(QStringLiteral("code"));
    ASSERT_NE(label, nullptr);
    // Taken near the right edge, away from the single "x". The label's corner must match this
    // colour exactly: a translucent background of its own would tint the red a second time.
    const QColor block = image.pixelColor(inCard(code, &card, QPoint(code->width() - 6, code->height() / 2)));
    EXPECT_NE(block, QColor(Qt::red)) << "the block is tinted";
    EXPECT_EQ(image.pixelColor(inCard(label, &card, QPoint(3, 3))), block) << "the code's own area is the block's tint";
}

// Whether any pixel of `area` in `image` differs from the one at its top-left.
bool drawsIn(const QImage &image, QRect area)
{
    // The top-left pixel serves as the background, so it must lie inside the image and carry no
    // drawing. An area without width or height gives false.
    const QColor ground = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != ground)
                return true;
    return false;
}

TEST(QuorvelFinalCutMarkdownContentViewTest, OnlyCodeWiderThanTheAnswerScrollsAndToItsEnd)
{
    RedMarkdownCard card;
    auto *column = new QVBoxLayout(&card);
    column->setContentsMargins(0, 0, 0, 0);
    // Only the two ends of this line have ink. With 300 spaces between them, the right side of the
    // viewport is blank until the code is scrolled to "END".
    const QString wide = QStringLiteral("x") + QString(300, QLatin1Char(' ')) + QStringLiteral("END");
    auto *view = new QuorvelFinalCutMarkdownContentView(QStringLiteral("```\nx\n```\n```\n%1\n```").arg(wide));
    column->addWidget(view);
    card.resize(420, 300);
    card.show();
    QApplication::processEvents();
    // findChildren lists siblings in the order they were added, so index 0 is the short block and
    // index 1 the wide one.
    const auto blocks = view->findChildren<QuorvelFinalCutMarkdownCodeBlockView *>();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(view->width(), 420) << "the wide code never widens the answer";

    QuorvelFinalCutMarkdownCodeBlockView *narrow = blocks.at(0);
    EXPECT_EQ(narrow->scroller(), nullptr) << "code that fits has no scroller";
    EXPECT_EQ(narrow->height(), blocks.at(1)->height()) << "but keeps the room one takes";
    const QImage fits = narrow->grab().toImage();
    // The strip starts just under the code label and leaves out 8 pixels at each side and the last
    // three rows, so that the block's edge is not taken for a scroll bar.
    const int room = narrow->findChild<QLabel *>(QStringLiteral("code"))->geometry().bottom() + 2;
    EXPECT_FALSE(drawsIn(fits, QRect(8, room, narrow->width() - 16, narrow->height() - room - 3)))
        << "no scroll bar below code that fits";

    QuorvelFinalCutHorizontalScroller *scroller = blocks.at(1)->scroller();
    ASSERT_NE(scroller, nullptr);
    QScrollBar *bar = scroller->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    QWidget *viewport = scroller->viewport();
    // A strip 30 wide that stops 10 short of the right edge; the last word has to fall in it once
    // the bar is at its maximum.
    const QRect end(viewport->width() - 40, 0, 30, viewport->height());
    EXPECT_FALSE(drawsIn(viewport->grab().toImage(), end)) << "the code's end is out of sight at first";
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(drawsIn(viewport->grab().toImage(), end)) << "scrolled to its end, the last word shows";
}

TEST(QuorvelFinalCutMarkdownContentViewTest, TextHeightFollowsWidth)
{
    QuorvelFinalCutStyledText styled;
    // Splitting on an empty string gives single characters with an empty piece at each end, so the
    // join yields forty "w" separated by spaces. Those spaces are the places where the line can
    // wrap.
    styled.runs.append({{QString(40, QLatin1Char('w')).split(QString()).join(QLatin1Char(' '))}, std::nullopt, std::nullopt});
    QuorvelFinalCutMarkdownTextView view(styled);
    const int wide = view.heightForWidth(600);
    const int narrow = view.heightForWidth(120);
    EXPECT_GT(narrow, wide) << "a narrower view wraps onto more lines";
    // Asked after the narrow width, so measuring one width must not change the answer for another.
    EXPECT_EQ(view.heightForWidth(600), wide) << "asked again, the same";
    // The height of 10 is deliberately too small: the shown view must replace it with the height
    // its width needs.
    view.resize(120, 10);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.height(), narrow) << "shown, the view takes the height of its width";
}

} // namespace

