/*
 * Checks how the Markdown of a chat message becomes widgets, from inline tokens and their rows up
 * to whole replies with code blocks, tables and asset chips. Some tests call static functions on
 * hand-made input and compare strings and numbers; others show a view and judge its pieces,
 * geometry and grabbed pixels. A long reply gets its plan off the UI thread, so a test waits for
 * the plan, shows the view and refreshes its lazy blocks before looking at the pieces. Tests of
 * timed feedback step a clock by hand instead of waiting.
 */
#include "ChatViewTestSupport.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-view/markdown/AssetChipView.h"
#include "Quorvel/editor/ui/chat-view/markdown/InlineFlowLayout.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownInlineRunView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextBoundaryFinder>

namespace quorvel {
namespace {

using testing::countPixels;
using testing::shownAndGrabbed;

// "word" for a text token, "[path]" for a chip, "/" for a line break.
QStringList tokenOutline(const QList<InlineToken> &tokens)
{
    QStringList parts;
    for (const InlineToken &token : tokens) {
        // get_if yields null when the token holds another alternative, so the chain ends at the
        // first match. Whatever is neither text nor a chip falls through to "/", and a new kind of
        // token would be outlined as a line break too.
        if (const auto *text = std::get_if<AttributedText>(&token))
            parts.append(text->plainText());
        else if (const auto *reference = std::get_if<AssetPathReference>(&token))
            parts.append(QLatin1Char('[') + reference->path + QLatin1Char(']'));
        else
            parts.append(QStringLiteral("/"));
    }
    return parts;
}

// A long reply of steps made from `step` (its %1 the step's number), `length` characters or more,
// that no earlier test of this process has shown: plans are cached for the whole process by their
// text, and a reply parsed before is shown at once, never waiting for its plan.
QString unseenLongReply(const QString &step, qsizetype length)
{
    // Counts the replies made so far and lives as long as the process. It goes into the last line
    // of each reply, so two calls with the same step and length still give different texts and so
    // different plans.
    static int replies = 0;
    QString reply;
    // Stops at the first whole step that reaches `length`, so a code fence in a step is never left
    // open. arg() fills every %1 of the step with the same number.
    for (int unit = 0; reply.size() < length; ++unit)
        reply += step.arg(unit);
    return reply + QStringLiteral("Reply %1.\n").arg(++replies);
}

// The last section of the path becomes the shown name: "assets/video/a.mp4" gives "a.mp4". The
// type is video for any extension, which is enough where only the path is compared.
AssetPathReference chipReference(const QString &path) { return AssetPathReference{path, AssetModelType::video, path.section('/', -1)}; }

TEST(MarkdownInlineTokens, WordsKeepTheirSpacesAndBreaksStandAlone)
{
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    // Trailing spaces belong to the word before them, so joining the tokens gives the text back.
    // Spaces with no word before them on their line, at the start of the text or after a break,
    // have to be a token of their own.
    const QList<Case> cases{
        {"words with their spaces", "one two  three", {"one ", "two  ", "three"}},
        {"leading spaces are their own token", "  lead", {"  ", "lead"}},
        {"an empty line gives two breaks", "a\n\nb", {"a", "/", "/", "b"}},
        {"spaces after a break stay at the line start", "a\n   b", {"a", "/", "   ", "b"}},
        {"a tab is a space", "a\tb", {"a\t", "b"}},
        {"a flag stays whole", "\U0001F1E9\U0001F1EA x", {"\U0001F1E9\U0001F1EA ", "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenOutline(MarkdownInlineRunView::tokenize(AttributedText(c.text))), c.expected);
    }
    // Splitting must not lose the style: both "bold " and "words" are cut from one strong span,
    // and each has to carry it.
    AttributedText styled;
    InlineStyle strong;
    strong.strong = true;
    styled.append(QStringLiteral("bold words"), strong);
    for (const InlineToken &token : MarkdownInlineRunView::tokenize(styled))
        EXPECT_EQ(std::get<AttributedText>(token).spans().first().style, strong);
}

TEST(MarkdownInlineTokens, ARunOfTextChipTextGivesFourTokensFromTheCache)
{
    const QList<MarkdownBlock> blocks{AttributedText(QStringLiteral("alpha ")), chipReference("assets/video/a.mp4"),
                                      AttributedText(QStringLiteral(" beta"))};
    // The second text block starts with a space, and no word of its own block precedes it. That
    // makes it a separate token: "alpha ", the chip, " ", "beta". The second call must return the
    // very same object, hence the comparison of pointers and not of contents.
    const auto tokens = MarkdownInlineRunView::tokens(blocks);
    EXPECT_EQ(tokenOutline(*tokens), (QStringList{"alpha ", "[assets/video/a.mp4]", " ", "beta"}));
    EXPECT_EQ(MarkdownInlineRunView::tokens(blocks).get(), tokens.get());

    // Equal characters with other styles do not share tokens.
    AttributedText strong;
    InlineStyle style;
    style.strong = true;
    strong.append(QStringLiteral("alpha "), style);
    const QList<MarkdownBlock> styled{strong, chipReference("assets/video/a.mp4"), AttributedText(QStringLiteral(" beta"))};
    EXPECT_NE(MarkdownInlineRunView::tokenCacheKey(styled), MarkdownInlineRunView::tokenCacheKey(blocks));
    // The key writes the kind and length of a part before its characters: "alpha " has 6, the path
    // has 18. With the lengths in it, characters in a text that look like a separator cannot make
    // two different lists of blocks share a key.
    EXPECT_TRUE(MarkdownInlineRunView::tokenCacheKey(blocks).startsWith(QStringLiteral("inline-v1|t6:")));
    EXPECT_TRUE(MarkdownInlineRunView::tokenCacheKey(blocks).contains(QStringLiteral("|a18:assets/video/a.mp4|")));

    // Puts 500 other runs through the cache. Afterwards only the content is compared, not the
    // pointer, so the test holds whether the first entry was kept or had to be made again.
    for (int i = 0; i < 500; ++i)
        MarkdownInlineRunView::tokens({AttributedText(QStringLiteral("filler %1 ").arg(i)), chipReference("assets/x.mp4")});
    EXPECT_EQ(tokenOutline(*MarkdownInlineRunView::tokens(blocks)), tokenOutline(*tokens));
}

InlineFlowLayout::Measured item(double width, double height, double ascent)
{
    // The size and the ascent are given apart, so an item's descent is its height less its ascent:
    // item(20, 30, 10) reaches 10 above the baseline and 20 below it.
    return InlineFlowLayout::Measured{QSizeF(width, height), ascent, false};
}
InlineFlowLayout::Measured lineBreak() { return InlineFlowLayout::Measured{{}, 0, true}; }

QList<QList<int>> rowIndexes(const QList<InlineFlowLayout::Row> &rows)
{
    // A row keeps the indexes of its children in the list that was passed in. Forced breaks use up
    // an index but appear in no row, which is why a result can jump from 0 to 3.
    QList<QList<int>> result;
    for (const InlineFlowLayout::Row &row : rows) {
        QList<int> indexes;
        for (const InlineFlowLayout::RowItem &rowItem : row.items)
            indexes.append(rowItem.index);
        result.append(indexes);
    }
    return result;
}

TEST(InlineFlowLayoutRows, LinesBreakOnlyBetweenItemsAndAtForcedBreaks)
{
    struct Case {
        const char *name;
        QList<InlineFlowLayout::Measured> children;
        double width;
        QList<QList<int>> rows;
        double height;
    };
    // Each width is checked against 100. In the second case 60 + 50 = 110 does not fit, so item 1
    // opens a new row, where 50 + 10 = 60 leaves room for item 2. A 300 wide item is neither cut
    // nor refused; it gets a row to itself and sticks out.
    const QList<Case> cases{
        {"fits on one line", {item(30, 10, 8), item(30, 10, 8)}, 100, {{0, 1}}, 10},
        {"breaks before the item that does not fit", {item(60, 10, 8), item(50, 10, 8), item(10, 10, 8)}, 100, {{0}, {1, 2}}, 22},
        {"a word wider than the line sits alone", {item(10, 10, 8), item(300, 10, 8), item(10, 10, 8)}, 100, {{0}, {1}, {2}}, 34},
        {"two breaks leave an empty row of only its spacing",
         {item(20, 10, 8), lineBreak(), lineBreak(), item(20, 10, 8), item(30, 20, 14)}, 100, {{0}, {}, {3, 4}}, 10 + 2 + 2 + 20},
        {"a trailing break adds no row", {item(20, 10, 8), lineBreak()}, 100, {{0}}, 10},
        {"a line is as tall as the largest ascent plus descent", {item(20, 10, 8), item(20, 30, 10)}, 100, {{0, 1}}, 10 + 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = InlineFlowLayout::computeRows(c.children, c.width, 0);
        EXPECT_EQ(rowIndexes(rows), c.rows);
        // The 2 is the space between rows, counted once less than there are rows: three rows of 10
        // give 10 + 2 + 10 + 2 + 10 = 34. A row's height is its largest ascent plus its largest
        // descent, so items 3 and 4 of the empty row case need 14 + 6 = 20, and the empty row
        // itself adds 0.
        EXPECT_DOUBLE_EQ(InlineFlowLayout::rowsHeight(rows, 2), c.height);
    }
}

// The token views of a flowing run, in layout order.
QList<QWidget *> flowChildren(QWidget *run)
{
    QList<QWidget *> children;
    // Reads the layout and not the widget's child list, since the order of tokens is the layout's
    // order.
    QLayout *layout = run->layout();
    for (int i = 0; i < layout->count(); ++i)
        children.append(layout->itemAt(i)->widget());
    return children;
}

TEST(MarkdownInlineRunViews, ChipsFlowWithTheWordsOnSharedBaselines)
{
    const auto plan = MarkdownHelper::renderPlan(QStringLiteral("Cut assets/video/clip.mp4 into three short pieces please"));
    ASSERT_EQ(plan->runs.size(), 1);
    MarkdownInlineRunView run(std::get<MarkdownInlineRun>(plan->runs.first()).blocks, nullptr, {});
    // Everything below reads the children of a flow layout, so the test has to stop here if the
    // run chose to show itself in another way.
    ASSERT_TRUE(run.flowsTokens());
    const QList<QWidget *> children = flowChildren(&run);
    ASSERT_EQ(children.size(), 8); // "Cut ", the chip, " ", then five words
    const auto *chip = qobject_cast<AssetChipView *>(children.at(1));
    ASSERT_NE(chip, nullptr);

    // Wide: one line, every item on the chip's baseline, in token order.
    testing::shownAndGrabbed(run, 1000);
    // The layout reads an item's baseline from a property measured from the item's own top; adding
    // y brings it into the run's coordinates. Widgets sit on whole pixels while baselines are
    // fractional, so a difference of up to one pixel is accepted.
    const auto baseline = [](const QWidget *w) { return w->y() + w->property(InlineFlowLayout::firstBaselineKey).toDouble(); };
    for (QWidget *child : children) {
        EXPECT_NEAR(baseline(child), baseline(chip), 1.0);
    }
    for (int i = 1; i < children.size(); ++i)
        EXPECT_LT(children.at(i - 1)->x(), children.at(i)->x());

    // Narrow: several lines, each starting at the left edge with a whole token, never a cut word.
    const int narrow = chip->sizeHint().width() + 40;
    // The width is the chip's own plus 40, so the chip fits on a line but little fits beside it.
    // Laying out again at this width must move the same token views, as `children` still points to
    // them.
    testing::shownAndGrabbed(run, narrow);
    QList<int> lineTops;
    for (QWidget *child : children)
        if (child->x() == 0)
            lineTops.append(child->y());
    // Only the first item of a line has x 0, so the length of the list is the number of lines.
    EXPECT_GE(lineTops.size(), 3);
    for (QWidget *child : children) {
        EXPECT_LE(child->x() + child->width(), narrow);
        // A token as large as its hint was neither squeezed nor wrapped inside itself; together
        // with the right edge check this shows that lines break between tokens only.
        EXPECT_EQ(child->size(), child->sizeHint());
    }
    EXPECT_EQ(qobject_cast<QLabel *>(children.last())->text().contains(QStringLiteral("please")), true);

    // With no proposed width the layout is as wide as its widest line.
    auto *flow = static_cast<InlineFlowLayout *>(run.layout());
    // Without a width nothing forces a wrap and this text has no line break, so the widest line is
    // the only line and its width is the sum of all hints. Given 500, the layout reports the
    // proposed width and not the part its lines fill.
    double widest = 0;
    for (QWidget *child : children)
        widest += child->sizeHint().width();
    EXPECT_DOUBLE_EQ(flow->sizeThatFits(std::nullopt).width(), widest);
    EXPECT_DOUBLE_EQ(flow->sizeThatFits(500.0).width(), 500.0);
}

TEST(MarkdownContentViews, ALongReplyShowsItsStartAtOnceAndItsPiecesOnceParsedOffTheUIThread)
{
    // A step is 75 to 81 characters long, depending on the digits of its number, so 100000
    // characters take about 1260 steps. With one code block in each, the plan has well over the
    // 1000 blocks asked for below.
    const QString reply =
        unseenLongReply(QStringLiteral("Step %1 trims **the clip** as asked.\n```sh\nffmpeg -i clip_%1.mp4 out.mp4\n```\n"), 100000);
    MarkdownContentView view(reply, {}, nullptr, {});
    // Must be checked before any event is processed: the plan comes in while events are handled,
    // and the state before that is what is tested here.
    ASSERT_TRUE(view.isWaitingForPlan()) << "a long reply is not parsed on the UI thread";
    EXPECT_FALSE(view.plan());
    const auto *placeholder = view.findChild<QLabel *>();
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->text().startsWith(QStringLiteral("Step 0 trims")));
    // The start is cut at placeholderLength, with room allowed for one character more.
    EXPECT_LE(placeholder->text().size(), MarkdownContentView::placeholderLength + 1);
    EXPECT_EQ(placeholder->palette().color(QPalette::WindowText), SystemColors::primaryText()) << "as the parsed text";
    // Handles events until the plan has arrived. The 60 seconds are only an upper limit for a slow
    // machine; the wait ends as soon as the condition holds.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !view.isWaitingForPlan(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(view.plan());
    ASSERT_TRUE(view.lazyBlocks());
    EXPECT_GT(view.lazyBlocks()->blockCount(), 1000) << "a code block per step";
    // Shown, it makes the blocks in view only: text, code, text, code...
    view.resize(420, 300);
    // Which blocks are made depends on the visible area, so the size is set and the view shown
    // before refresh(). At 300 high fewer than 100 pieces may exist out of more than 1000 blocks;
    // making them all would defeat the lazy view.
    view.show();
    view.lazyBlocks()->refresh();
    ASSERT_GE(view.pieces().size(), 2);
    EXPECT_TRUE(qobject_cast<MarkdownCodeBlockView *>(view.pieces().at(1)));
    EXPECT_LT(view.pieces().size(), 100);

    // The same message again (a row made anew) takes its plan from the cache at once.
    MarkdownContentView again(reply, {}, nullptr, {});
    // Asked right after construction, with no events in between: a cached plan has to be taken in
    // the constructor. `view` is still alive here and holds the plan that the new view must share.
    EXPECT_FALSE(again.isWaitingForPlan());
    EXPECT_EQ(again.plan(), view.plan());
}

// On screen, as a chat row shows a long reply: once the plan arrives, the pieces in view are shown
// and laid out below the one before it, within the view's height, and the rest wait their turn.
TEST(MarkdownContentViews, ALongReplyOnScreenLaysOutThePiecesInViewOnceItsPlanArrives)
{
    const QString reply =
        unseenLongReply(QStringLiteral("Take %1 keeps **the clip** as asked.\n```sh\nffmpeg -i take_%1.mp4 out.mp4\n```\n"), 40000);
    MarkdownContentView view(reply, {}, nullptr, {});
    ASSERT_TRUE(view.isWaitingForPlan());
    // Unlike the test before, the view is already on screen when the plan arrives, so the change
    // from placeholder to pieces happens in a visible widget.
    view.resize(420, 200);
    view.show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !view.isWaitingForPlan(); }, std::chrono::seconds(60)));
    // Runs the work that was queued when the plan arrived, such as layout requests, before
    // positions are read.
    QApplication::processEvents();
    ASSERT_TRUE(view.lazyBlocks());
    view.lazyBlocks()->refresh();
    ASSERT_GT(view.pieces().size(), 2);
    EXPECT_LT(view.pieces().size(), view.lazyBlocks()->blockCount() / 2);
    // The first free row below the pieces seen so far. QRect::bottom() is the last row inside the
    // rectangle, hence the + 1: a piece at y 10 with height 20 ends at row 29, and the next may
    // start at 30.
    int below = 0;
    for (const QWidget *piece : view.pieces()) {
        ASSERT_TRUE(piece->isVisible());
        EXPECT_GT(piece->height(), 0);
        EXPECT_GE(piece->y(), below) << "pieces never overlap";
        below = piece->geometry().bottom() + 1;
    }
    EXPECT_GE(view.sizeHint().height(), below);
}

TEST(MarkdownContentViews, TheViewFollowsThePlanShape)
{
    MarkdownContentView paragraph(QStringLiteral("Just one *paragraph*."), {}, nullptr, {});
    ASSERT_EQ(paragraph.pieces().size(), 1);
    EXPECT_NE(qobject_cast<MarkdownTextView *>(paragraph.pieces().first()), nullptr);

    // Text of only spaces and line breaks yields no Markdown block. The view still makes one
    // piece, a label with the characters unchanged, so callers can rely on a first piece.
    MarkdownContentView blank(QStringLiteral("  \n\n  "), {}, nullptr, {});
    ASSERT_EQ(blank.pieces().size(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(blank.pieces().first())->text(), QStringLiteral("  \n\n  "));

    // The second fence opens directly after the first one closes and the table follows without an
    // empty line, yet each becomes its own piece: text, two code blocks, table. The language is
    // shown as written, capital included, and a fence without one gets no label at all.
    MarkdownContentView mixed(QStringLiteral("Intro\n```Swift\nlet x = 1\n```\n```\nplain\n```\n| a |\n|---|\n| 1 |"), {},
                              nullptr, {});
    ASSERT_EQ(mixed.pieces().size(), 4);
    auto *withLanguage = qobject_cast<MarkdownCodeBlockView *>(mixed.pieces().at(1));
    auto *withoutLanguage = qobject_cast<MarkdownCodeBlockView *>(mixed.pieces().at(2));
    // Both casts are checked together, since a null from either would be dereferenced in the lines
    // below.
    ASSERT_TRUE(withLanguage && withoutLanguage);
    EXPECT_EQ(withLanguage->languageLabel()->text(), QStringLiteral("Swift"));
    EXPECT_EQ(withoutLanguage->languageLabel(), nullptr);
    EXPECT_EQ(withLanguage->copyButton(), nullptr); // no copy action, no control
    EXPECT_NE(qobject_cast<MarkdownTableView *>(mixed.pieces().at(3)), nullptr);
}

TEST(MarkdownContentViews, LinksOpenOnlyForWebAddressesAndMarkupNeverRenders)
{
    // openLink reports by its result whether it took the address. The first two have a scheme
    // other than the web's; the third has the right scheme but names no host.
    EXPECT_FALSE(MarkdownTextView::openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(MarkdownTextView::openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(MarkdownTextView::openLink(QStringLiteral("https://")));

    MarkdownContentView hostile(QStringLiteral("<img src=x onerror=alert(1)> <a href=\"file:///etc\">f</a> "
                                               "[js](javascript:alert(1)) [ok](https://example.com)"),
                                {}, nullptr, {});
    auto *view = qobject_cast<MarkdownTextView *>(hostile.pieces().first());
    ASSERT_NE(view, nullptr);
    const QString html = view->text();
    // The view's text is HTML, in which the user's own "<" has to be written as an entity. A
    // literal "<img" could therefore only be a live tag, and the same goes for the quoted href.
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=\"file:")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.com\">ok</a>")));
    // What the user reads is the text as written.
    QTextDocument shown;
    // Reads the HTML back as a reader sees it. The typed tags return as characters, while a
    // Markdown link leaves just its label: "js" without its refused target, "ok" as a working
    // link.
    shown.setHtml(html);
    EXPECT_TRUE(shown.toPlainText().startsWith(QStringLiteral("<img src=x onerror=alert(1)> <a href=\"file:///etc\">f</a> js ok")));
}

TEST(MarkdownCodeBlocks, CopyHandsOverLineFeedsAndConfirmsFor1200msFromTheFirstClick)
{
    // Declared before the block so that it is destroyed after it; the block's feedback timer runs
    // on this clock.
    testing::SteppedClock clock;
    QStringList copied;
    // "\r\n" has to become one line feed and a lone "\r" one as well; treating the two characters
    // of "\r\n" separately would give an empty line after "one". Filling the clipboard is the
    // handler's work here, and the block only passes the code on.
    MarkdownCodeBlockView block(QStringLiteral("one\r\ntwo\rthree"), QStringLiteral("sh"), [&](const QString &code) {
        copied.append(code);
        DesktopWorkspace::copyToClipboard(code);
    });
    EXPECT_EQ(block.codeLabel()->text(), QStringLiteral("one\ntwo\nthree"));
    shownAndGrabbed(block, 400);
    ASSERT_NE(block.copyButton(), nullptr);

    QTest::mouseClick(block.copyButton(), Qt::LeftButton);
    EXPECT_EQ(copied, QStringList{QStringLiteral("one\ntwo\nthree")});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_TRUE(block.showsCopiedFeedback());
    // The first click is at 0 and the second at 1000. The second copies again but does not restart
    // the feedback: it still shows at 1199 and ends at 1200, where a restart would have kept it
    // until 2200. The last step goes to 2700, past that point, to show that the second click
    // brings nothing back.
    clock.advance(std::chrono::milliseconds(1000));
    QTest::mouseClick(block.copyButton(), Qt::LeftButton);
    EXPECT_EQ(copied.size(), 2);
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(block.showsCopiedFeedback());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(block.showsCopiedFeedback());
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(block.showsCopiedFeedback());
}

// The copy control stands 17 points above the block's top, 14 in from its trailing edge, drawn
// over the line above it by the message rather than cut off at the block's edge; it follows the
// block as the message is laid out again and goes with it.
TEST(MarkdownCodeBlocks, TheCopyControlStandsAboveTheBlocksTopTrailingCorner)
{
    // The copy handler does nothing, but it has to be given: without one the block makes no copy
    // control.
    MarkdownContentView message(QStringLiteral("Run this:\n```sh\nls -la\n```"), {}, nullptr, [](const QString &) {});
    const QImage grab = shownAndGrabbed(message, 420);
    ASSERT_EQ(message.pieces().size(), 2);
    auto *block = qobject_cast<MarkdownCodeBlockView *>(message.pieces().at(1));
    ASSERT_NE(block, nullptr);
    QAbstractButton *copy = block->copyButton();
    ASSERT_NE(copy, nullptr);
    // Qt clips a child to its parent's rectangle. As a child of the block, the control would lose
    // the part that stands above the block's top.
    EXPECT_NE(copy->parentWidget(), block);
    // Control and block have different parents, so both origins are mapped to the message and
    // subtracted. It is a lambda because the frame is measured again after the resize.
    const auto frameInBlock = [&] { return QRect(copy->mapTo(&message, QPoint(0, 0)) - block->mapTo(&message, QPoint(0, 0)), copy->size()); };
    EXPECT_EQ(frameInBlock().top(), -17);
    // The label ends 14 in; the 6 points after it belong to the control's hover area, not its clicks.
    EXPECT_EQ(frameInBlock().right() + 1, block->width() - 8);
    EXPECT_TRUE(copy->isVisible());
    // 3 in from the control's edge, and so inside the 6 points that react to the pointer but not
    // to clicks. The click further down, at 6 + 4 from the edge, is 4 points inside the label.
    const QPointF pastLabel(copy->width() - 3, copy->height() / 2);
    QEnterEvent enter(pastLabel, pastLabel, copy->mapToGlobal(pastLabel));
    QApplication::sendEvent(copy, &enter);
    EXPECT_TRUE(block->isCopyHovered()) << "past the label is still over the control";
    // Ends the hover first, so the click below is judged on its position and not on a hover state
    // left from the event before.
    quorvel::testing::pointerLeaves(copy);
    QTest::mouseClick(copy, Qt::LeftButton, {}, pastLabel.toPoint());
    EXPECT_FALSE(block->showsCopiedFeedback()) << "but takes no click";
    QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(copy->width() - 6 - 4, copy->height() / 2));
    EXPECT_TRUE(block->showsCopiedFeedback());
    // Its label is drawn in the gap above the block, where the block itself paints nothing.
    const QRect aboveBlock(copy->mapTo(&message, QPoint(0, 0)), QSize(copy->width(), 17));
    // Grabs the message once more without the control; pixels that differ from the first grab are
    // the control's ink. The strip is 17 high, from the control's top to the block's. Its first
    // row is clamped to 0, because the control may reach above the message when there is little
    // room.
    copy->hide();
    const QImage without = message.grab().toImage();
    copy->show();
    int drawn = 0;
    for (int y = std::max(aboveBlock.top(), 0); y <= aboveBlock.bottom(); ++y)
        for (int x = aboveBlock.left(); x <= aboveBlock.right(); ++x)
            drawn += grab.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(drawn, 5);

    // The height depends on the width, so it is asked for again at 300. The events processed next
    // let the layout move the block and the control follow it.
    message.resize(300, message.heightForWidth(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(frameInBlock().top(), -17);
    EXPECT_EQ(frameInBlock().right() + 1, block->width() - 8) << "it follows a narrower layout";
    message.hide();
    EXPECT_FALSE(copy->isVisible());
    const QPointer<QAbstractButton> gone = copy;
    // Deleting a child widget takes it out of its parent, so the message will not delete it a
    // second time. From here on `block` and frameInBlock must not be used; the QPointer turns null
    // by itself when the control is destroyed.
    delete block;
    EXPECT_TRUE(gone.isNull()) << "the control goes with its block";
}

// The copy controls of the editor's chat draw in the system colours: the code block's control in
// the secondary colour at rest, the accent under the pointer and green once copied; the column's
// message button in the secondary colour with no disc under the pointer.
TEST(MarkdownCodeBlocks, CopyControlsDrawInTheSystemColoursOfTheirState)
{
    // Makes a predicate that accepts a pixel within 20 of the colour in each channel. The inner
    // lambda copies the colour, since the parameter is gone by the time the predicate runs.
    const auto near = [](QColor colour) {
        return [colour](QColor p) {
            return std::abs(p.red() - colour.red()) <= 20 && std::abs(p.green() - colour.green()) <= 20
                && std::abs(p.blue() - colour.blue()) <= 20;
        };
    };
    const auto isAccent = near(SystemColors::accent());
    // Asks for a clear lead of green over red and blue instead of one exact value, so blended edge
    // pixels count but grey ones, with equal channels, never do.
    const auto isGreen = [](QColor c) { return c.green() > 110 && c.green() > c.red() + 50 && c.green() > c.blue() + 40; };
    testing::SteppedClock clock;
    QWidget page;
    page.setAutoFillBackground(true);
    // A fixed dark ground, so that what shows through half-transparent ink does not depend on the
    // system's theme. Without autoFillBackground a child page might not paint it.
    QPalette ground = page.palette();
    ground.setColor(QPalette::Window, QColor(20, 20, 22));
    page.setPalette(ground);
    auto &block = *new MarkdownCodeBlockView(QStringLiteral("ls -la"), QStringLiteral("sh"), [](const QString &) {}, &page);
    // Leaves 30 points above the block, more than the 17 by which the copy control stands over its
    // top.
    block.move(0, 30);
    page.resize(400, 30 + block.heightForWidth(400));
    block.resize(400, block.heightForWidth(400));
    page.show();
    QCoreApplication::processEvents();
    QAbstractButton *copy = block.copyButton();
    ASSERT_NE(copy, nullptr);
    // Grabs the page and not the control, so the picture includes the ground behind it. Pending
    // events run first so that a change of state has been drawn.
    const auto controlGrab = [&] {
        QCoreApplication::processEvents();
        return page.grab(QRect(copy->mapTo(&page, QPoint(0, 0)), copy->size())).toImage();
    };
    // The steps build on each other: the control is neither left nor reset in between. In the last
    // one the pointer is still over it, and green must have replaced the accent. Both colours are
    // counted at every step, so a mix of the two looks would fail.
    struct Step {
        const char *name;
        bool hover, click;
        bool accent, green;
    } steps[] = {
        {"at rest", false, false, false, false},
        {"hovered", true, false, true, false},
        {"copied", true, true, false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.hover)
            quorvel::testing::pointerEnters(copy);
        if (step.click)
            QTest::mouseClick(copy, Qt::LeftButton);
        const QImage grab = controlGrab();
        EXPECT_EQ(countPixels(grab, grab.rect(), isAccent) > 3, step.accent);
        EXPECT_EQ(countPixels(grab, grab.rect(), isGreen) > 3, step.green);
    }

    // In its plain form the button must look the same to the pixel with and without the pointer,
    // while a click still turns it green.
    CopyMessageButton button([] {});
    button.setPlain(true);
    const QImage rest = shownAndGrabbed(button, button.sizeHint().width());
    quorvel::testing::pointerEnters(&button);
    EXPECT_EQ(button.grab().toImage(), rest) << "no disc under the pointer";
    QTest::mouseClick(&button, Qt::LeftButton);
    const QImage copied = button.grab().toImage();
    EXPECT_GT(countPixels(copied, copied.rect(), isGreen), 3);
}

// A copy control hidden while the pointer is over it comes back at rest, not in its hover look.
TEST(MarkdownCodeBlocks, AHiddenCopyControlComesBackAtRest)
{
    QWidget page;
    page.resize(400, 200);
    auto *block = new MarkdownCodeBlockView(QStringLiteral("ls -la"), std::nullopt, [](const QString &) {}, &page);
    block->setGeometry(0, 40, 400, block->heightForWidth(400));
    auto *message = new CopyMessageButton([] {}, &page);
    message->move(20, 150);
    page.show();
    QCoreApplication::processEvents();
    // `pointedAt` gets the pointer and `hidden` is what disappears. For the code block these
    // differ: the block is hidden and its control goes along with it, so the control has to notice
    // a hide that was not its own.
    struct Case {
        const char *name;
        QWidget *pointedAt;
        QWidget *hidden;
        std::function<bool()> hovered;
    };
    const QList<Case> cases{
        {"code block", block->copyButton(), block, [&] { return block->isCopyHovered(); }},
        {"message", message, message, [&] { return message->isHovered(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::pointerEnters(c.pointedAt);
        // Without this check the test would pass for a control that never shows a hover at all.
        ASSERT_TRUE(c.hovered());
        // No leave event is sent, so the hover state must be dropped by hiding or showing itself.
        c.hidden->hide();
        c.hidden->show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.hovered());
    }
}

TEST(MarkdownCodeBlocks, AConfirmationDueAfterTheBlockIsGoneDoesNothing)
{
    testing::SteppedClock clock;
    int copies = 0;
    auto *block = new MarkdownCodeBlockView(QStringLiteral("x"), std::nullopt, [&](const QString &) { ++copies; });
    QPointer<MarkdownCodeBlockView> alive(block);
    block->copyCode();
    // The block is deleted while its 1200 ms feedback is still running. Its timer has to go with
    // it: the step of 2000 passes the due time, and a callback left behind would run on a
    // destroyed object.
    delete block;
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(alive.isNull());
    // Nothing may stay registered on the clock either, which shows the timer was removed and not
    // merely ignored when it fired.
    EXPECT_EQ(clock.clock().pendingTimerCount(), 0u);
}

MarkdownTable table(QStringList headers, QList<TableAlignment> alignments, QList<QStringList> rows)
{
    return MarkdownTable{std::move(headers), std::move(alignments), std::move(rows)};
}

// Running text, headings and code are drawn in the primary label colour (white at 0.85), never
// the palette's full white.
TEST(MarkdownContentViews, TextHeadingsAndCodeAreInThePrimaryLabelColour)
{
    for (const QString &text : {QStringLiteral("Plain **bold** words"), QStringLiteral("# Title\nSome *words*"),
                                QStringLiteral("Run:\n```\nls -la\n```")}) {
        SCOPED_TRACE(text.toStdString());
        MarkdownContentView view(text, {}, nullptr, [](const QString &) {});
        const QImage image = shownAndGrabbed(view, 420);
        // This check is needed for the next one to mean anything: an empty picture has no full
        // white pixel either. White at 0.85 adds about 217 to 15 percent of the ground, so over a
        // ground of 30 it comes to about 221, below the limit of 235.
        EXPECT_GT(countPixels(image, image.rect(), testing::isLightInk), 10) << "the text is drawn";
        EXPECT_EQ(countPixels(image, image.rect(), [](QColor c) { return c.lightness() > 235; }), 0);
    }
}

TEST(MarkdownTableText, ColumnsArePaddedByCharacterCount)
{
    struct Case {
        const char *name;
        MarkdownTable table;
        QString text;
    };
    // A column is as wide as its longest cell and at least 3: "apple" makes the first one 5. The
    // line under the header fills a column's width plus its two spaces, here 7, so the bars stay
    // in line. A table without alignments is set to the left. The emoji cell is eight UTF-16 units
    // but two visible characters, and gets one space to reach 3.
    const QList<Case> cases{
        {"the name and quantity example",
         table({"Name", "Qty"}, {TableAlignment::left, TableAlignment::right}, {{"apple", "3"}}),
         "| Name  | Qty |\n|-:-----|---:-|\n| apple |   3 |"},
        {"one-character columns are three wide",
         table({"a", "b", "c"}, {TableAlignment::left, TableAlignment::center, TableAlignment::right}, {{"1", "2", "3"}}),
         "| a   |  b  |   c |\n|-:---|-:-:-|---:-|\n| 1   |  2  |   3 |"},
        {"an empty header and no rows", table({""}, {TableAlignment::left}, {}), "|     |\n|-:---|"},
        {"tabs and line breaks become spaces", table({"h"}, {}, {{"a\tb\nc"}}), "| h     |\n|-:-----|\n| a b c |"},
        {"an emoji counts one", table({"e"}, {TableAlignment::left}, {{"\U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD"}}),
         "| e   |\n|-:---|\n| \U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD  |"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownTableView::tableText(c.table), c.text);
    }
}

TEST(MarkdownTableViews, TheGrabShowsAlignedColumnsAndWideTablesScrollSideways)
{
    MarkdownContentView view(QStringLiteral("| Name | Qty |\n|---|--:|\n| apple | 3 |\n| kiwi | 12 |\n| fig | 100 |"), {},
                             nullptr, {});
    auto *tableView = qobject_cast<MarkdownTableView *>(view.pieces().first());
    ASSERT_NE(tableView, nullptr);
    const QImage image = shownAndGrabbed(view, 600);
    QLabel *label = tableView->textLabel();
    const QPoint origin = label->mapTo(&view, QPoint(0, 0));
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    // The header, the line under it and three rows.
    ASSERT_EQ(lines.size(), 5);
    const QFontMetrics metrics(label->font());
    const int lineHeight = metrics.lineSpacing();
    // Every bar of the first line sits above a bar in every other line: the columns line up.
    for (qsizetype k = 0; k < lines.first().size(); ++k) {
        // The first line is "| Name  | Qty |", with bars at 0, 8 and 14. Other characters are
        // skipped.
        if (lines.first().at(k) != QLatin1Char('|'))
            continue;
        // The middle of the bar: the label's origin, its inset of 10, the width of the text before
        // the bar and half the bar's own width. The inset above the first line is 8, as used for
        // the band below.
        const int x = origin.x() + 10 + metrics.horizontalAdvance(lines.first().left(k)) + metrics.horizontalAdvance('|') / 2;
        for (int line = 0; line < lines.size(); ++line) {
            SCOPED_TRACE(line);
            EXPECT_EQ(lines.at(line).at(k), QLatin1Char('|'));
            const QRect band(x - 1, origin.y() + 8 + line * lineHeight, 3, lineHeight);
            EXPECT_GT(countPixels(image, band, testing::isLightInk), 0);
        }
    }
    // In the primary label colour, white at 0.85: no pixel of the text is full white.
    const QRect text(origin, label->size());
    EXPECT_EQ(countPixels(image, text, [](QColor c) { return c.lightness() > 235; }), 0);
    EXPECT_FALSE(tableView->strip()->reservesScrollerSpace());
    const int roomy = tableView->strip()->height();
    // With enough width the strip is exactly as high as its text, which gives the base for the
    // scroller's extra height below.
    EXPECT_EQ(roomy, label->sizeHint().height());

    // Narrower than the table: the strip keeps room for a scroller below the last line.
    shownAndGrabbed(view, label->sizeHint().width() / 2);
    // At half the text's width the lines are not wrapped, as that would break the columns; they
    // scroll sideways. The strip grows by the scroller's height so that the last row is not
    // covered, and never needs to scroll vertically.
    EXPECT_TRUE(tableView->strip()->reservesScrollerSpace());
    EXPECT_EQ(tableView->strip()->intrinsicHeight(), roomy + tableView->strip()->horizontalScrollerHeight());
    EXPECT_EQ(tableView->strip()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Wide again: the room goes.
    shownAndGrabbed(view, 600);
    EXPECT_FALSE(tableView->strip()->reservesScrollerSpace());
}

TEST(MarkdownTableViews, AThousandRowTableIsOneTextView)
{
    QStringList lines{QStringLiteral("| n | text |"), QStringLiteral("|---|---|")};
    // These rows have three cells under two headers and the one added below has a single cell.
    // Neither may change the length of a line.
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("| %1 | row %1 | extra |").arg(i));
    lines.append(QStringLiteral("| ragged |"));
    MarkdownContentView view(lines.join(QLatin1Char('\n')), {}, nullptr, {});
    shownAndGrabbed(view, 600);
    ASSERT_FALSE(view.pieces().isEmpty());
    auto *tableView = qobject_cast<MarkdownTableView *>(view.pieces().first());
    ASSERT_NE(tableView, nullptr);
    const QStringList shown = tableView->textLabel()->text().split(QLatin1Char('\n'));
    // 1000 rows, the header, the line under it and the ragged row. "ragged" is the longest cell of
    // its column, so it stands there without padding.
    EXPECT_EQ(shown.size(), 1003);
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("| ragged |")));
    for (const QString &line : shown)
        EXPECT_EQ(line.size(), shown.first().size());
}

TEST(MarkdownContentViews, AMessageWithAssetChipsDrawsTheirLabelsAndIcons)
{
    // The directory, the asset and the host come before the view, so they outlive it; the view
    // holds a plain pointer to the host.
    testing::ScratchDir workspace;
    const AssetModel clip = testing::assetInWorkspace(workspace.path(), QStringLiteral("video/clip.mp4"), AssetModelType::video);
    SwiftUIWindowHost host;
    // A bare path and one in backticks both become chips. Only the clip is in the list of assets,
    // so the other is left unresolved.
    MarkdownContentView view(QStringLiteral("Trim assets/video/clip.mp4 and add `assets/audio/missing.wav`."), {clip}, &host, {});
    const QImage image = shownAndGrabbed(view, 700);
    const QList<AssetChipView *> chips = view.findChildren<AssetChipView *>();
    ASSERT_EQ(chips.size(), 2);
    // Picks the chips by path, so the test does not depend on the order in which findChildren
    // returns them.
    AssetChipView *found = chips.at(0)->reference().path.contains(QStringLiteral("clip")) ? chips.at(0) : chips.at(1);
    AssetChipView *missing = found == chips.at(0) ? chips.at(1) : chips.at(0);
    EXPECT_EQ(found->state(), AssetChipView::State::previewable);
    EXPECT_EQ(found->tooltipText(), QStringLiteral("Click to preview clip.mp4"));
    EXPECT_EQ(missing->state(), AssetChipView::State::missing);
    EXPECT_EQ(missing->tooltipText(), QStringLiteral("Asset not found: assets/audio/missing.wav"));

    // The resolved chip is drawn in its blue tint: the icon and the name are blue ink.
    const QRect foundArea(found->mapTo(&view, QPoint(0, 0)), found->size());
    // Each half of the chip is searched on its own, less 8 points at its outer end. On a chip 120
    // wide that is 8 to 60 for the icon and 60 to 112 for the name, so one drawn without the other
    // does not pass.
    const QColor blue = SystemColors::accent();
    const auto isBlueInk = [&](QColor c) {
        return std::abs(c.red() - blue.red()) < 40 && std::abs(c.green() - blue.green()) < 40 && std::abs(c.blue() - blue.blue()) < 40;
    };
    EXPECT_GT(countPixels(image, foundArea.adjusted(8, 0, -found->width() / 2, 0), isBlueInk), 3); // the icon
    EXPECT_GT(countPixels(image, foundArea.adjusted(found->width() / 2, 0, -8, 0), isBlueInk), 10); // the name
    // The missing one is dimmed gray: no blue anywhere on it.
    const QRect missingArea(missing->mapTo(&view, QPoint(0, 0)), missing->size());
    EXPECT_EQ(countPixels(image, missingArea, isBlueInk), 0);
    // The missing chip must still be drawn; having no blue alone would also hold for an empty
    // area.
    EXPECT_GT(countPixels(image, missingArea, [](QColor c) { return c.lightness() > 90; }), 10);

    // Clicking the resolved chip opens the one preview window with the asset.
    QTest::mouseClick(found, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(host.window()->windowTitle(), QStringLiteral("clip.mp4"));
    // A click on the missing chip leaves the window as it was, still titled after the clip.
    QTest::mouseClick(missing, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(host.window()->windowTitle(), QStringLiteral("clip.mp4"));
}

// A paragraph with chips too long to flow whole is shown as runs short enough to flow: every
// chip stays a chip, no token is lost or split, and each run but the last ends after a word.
TEST(MarkdownContentViews, AParagraphOfChipsTooLongToFlowWholeFlowsInPieces)
{
    testing::ScratchDir workspace;
    const AssetModel clip = testing::assetInWorkspace(workspace.path(), QStringLiteral("video/clip.mp4"), AssetModelType::video);
    struct Case {
        const char *name;
        int words;
    };
    // Each added word is 6 characters with its space, so the texts are about 15000 and 36000 long.
    // Both have too many tokens to flow whole, and they reach the lazy view by different ways: the
    // first by its tokens alone, the second also by its length.
    for (const Case &c : {Case{"under the long-reply length", 2500}, Case{"a long reply", 6000}}) {
        SCOPED_TRACE(c.name);
        QString text = QStringLiteral("Trim assets/video/clip.mp4 then");
        for (int i = 0; i < c.words; ++i)
            text += QStringLiteral(" take%1").arg(i % 10);
        text += QStringLiteral(" and assets/video/clip.mp4 again.");
        SwiftUIWindowHost host;
        MarkdownContentView view(text, {clip}, &host, {});
        // Has to come before plan() is read, because the longer text is parsed off the UI thread.
        testing::waitForMarkdownPlans(view);
        ASSERT_TRUE(view.plan());
        ASSERT_EQ(view.plan()->runs.size(), 1);
        const auto &whole = std::get<MarkdownInlineRun>(view.plan()->runs.first()).blocks;
        ASSERT_TRUE(MarkdownInlineRunView::isTooLongToFlow(whole));
        ASSERT_TRUE(view.lazyBlocks()) << "made as the pieces come into view";

        QStringList joined;
        const MarkdownLazyBlocksView::Blocks blocks = MarkdownLazyBlocksView::blocksOf(view.plan()->runs);
        ASSERT_GT(blocks.size(), 1);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const auto &piece = std::get<MarkdownInlineRun>(blocks[i].run).blocks;
            const QStringList outline = tokenOutline(*MarkdownInlineRunView::tokens(piece));
            EXPECT_LE(outline.size(), MarkdownInlineRunView::maximumFlowTokens);
            // The last piece is left out, since it ends where the text does, with "again." and no
            // space after it.
            if (i + 1 < blocks.size()) {
                EXPECT_TRUE(outline.last().endsWith(QLatin1Char(' '))) << outline.last().toStdString();
            }
            joined += outline;
        }
        // The same tokens in the same order as the uncut paragraph: a word or chip split at a seam
        // would show up as two entries, and a lost one as a gap.
        EXPECT_EQ(joined, tokenOutline(*MarkdownInlineRunView::tokens(whole)));
        EXPECT_EQ(joined.count(QStringLiteral("[assets/video/clip.mp4]")), 2);

        // On screen, the first piece flows its chip as a chip, drawn in its blue tint.
        shownAndGrabbed(view, 700);
        // The grab before gives the view its size and shows it, refresh() then makes the pieces in
        // view, and the second grab below takes their picture.
        view.lazyBlocks()->refresh();
        const QList<AssetChipView *> chips = view.findChildren<AssetChipView *>();
        ASSERT_FALSE(chips.isEmpty());
        EXPECT_EQ(chips.first()->state(), AssetChipView::State::previewable);
        const QImage shown = shownAndGrabbed(view, 700);
        const QRect area(chips.first()->mapTo(&view, QPoint(0, 0)), chips.first()->size());
        const QColor blue = SystemColors::accent();
        EXPECT_GT(countPixels(shown, area, [&](QColor p) {
                      return std::abs(p.red() - blue.red()) < 40 && std::abs(p.green() - blue.green()) < 40
                             && std::abs(p.blue() - blue.blue()) < 40;
                  }),
                  10);
    }
}

// The text of one block of a long reply, a chip read as its path.
QString blockText(const MarkdownLazyBlocksView::Block &block)
{
    QString text;
    // std::get throws for a run that is not inline, so this is only for replies without code
    // blocks or tables.
    for (const MarkdownBlock &piece : std::get<MarkdownInlineRun>(block.run).blocks) {
        if (const auto *plain = std::get_if<AttributedText>(&piece))
            text += plain->plainText();
        else if (const auto *reference = std::get_if<AssetPathReference>(&piece))
            text += reference->path;
    }
    return text;
}

// A long reply is cut into blocks only between the characters a reader sees: with no space in
// reach a flag, an accented letter or a family emoji stays whole in one block.
TEST(MarkdownContentViews, ALongReplyIsCutOnlyBetweenCharacters)
{
    const auto repeated = [](const QString &unit, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    // None of these is a single QChar: a flag is two code points in four units, the accented
    // letter is two units, and the family is three emoji joined by zero width joiners, eight units
    // in all.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString accented = QStringLiteral("e\u0301");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char *name;
        QString reply;
    };
    // The leading letters shift where a cut at a fixed count would land. At unit 8, after "x" it
    // is three units into a flag, between two surrogates; after "xy" it is two units in, between
    // the flag's two letters. In the fifth case the accent sits on the only space, so that space
    // is no place to cut behind either.
    const Case cases[] = {
        {"flags after one letter", QStringLiteral("x") + repeated(flag, 6000)},
        {"flags after two letters", QStringLiteral("xy") + repeated(flag, 6000)},
        {"letters with a combining accent", QStringLiteral("x") + repeated(accented, 12000)},
        {"family emoji", QStringLiteral("xyz") + repeated(family, 3000)},
        {"a space carrying an accent", repeated(QStringLiteral("x"), 3990) + QStringLiteral(" \u0301") + repeated(accented, 10000)},
        {"words and chips", QStringLiteral("Trim assets/video/clip.mp4 ") + repeated(accented + flag + family + QLatin1Char(' '), 2500)
                                + QStringLiteral("assets/video/clip.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownContentView view(c.reply, {}, nullptr, {});
        testing::waitForMarkdownPlans(view);
        ASSERT_TRUE(view.plan());
        ASSERT_TRUE(view.lazyBlocks());
        const MarkdownLazyBlocksView::Blocks blocks = MarkdownLazyBlocksView::blocksOf(view.plan()->runs);
        ASSERT_GT(blocks.size(), 1);
        // Works on the whole reply, so the length of the blocks joined so far is the next block's
        // position in it. That only holds while the blocks give back every character, as checked
        // after the loop.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, c.reply);
        QString joined;
        for (const MarkdownLazyBlocksView::Block &block : blocks) {
            const QString text = blockText(block);
            // Also guards front() below, which must not be called on an empty string.
            ASSERT_FALSE(text.isEmpty());
            characters.setPosition(joined.size());
            // A block may start neither with a combining mark nor with the second half of a
            // surrogate pair; this is asked directly, besides the finder's answer.
            EXPECT_TRUE(characters.isAtBoundary() && !text.front().isMark() && !text.front().isLowSurrogate())
                << "a block begins inside a character at " << joined.size();
            joined += text;
        }
        EXPECT_EQ(joined, c.reply);
    }
}

TEST(MarkdownContentViews, AVeryLongMessageRendersWhole)
{
    QString text;
    // Each sentence is 28 characters with its space, so the loop ends at 7143 of them, 200004
    // characters.
    while (text.size() < 200000)
        text += QStringLiteral("Lorem ipsum dolor sit amet. ");
    MarkdownContentView view(text, {}, nullptr, {});
    testing::waitForMarkdownPlans(view);
    // Cut into blocks at spaces, the blocks hold the whole text in order.
    ASSERT_TRUE(view.lazyBlocks());
    QString joined;
    for (const MarkdownLazyBlocksView::Block &block : MarkdownLazyBlocksView::blocksOf(view.plan()->runs)) {
        const auto &run = std::get<MarkdownInlineRun>(block.run);
        // Text without chips stays one attributed text in each block, which makes the std::get
        // below valid.
        ASSERT_EQ(run.blocks.size(), 1);
        joined += std::get<AttributedText>(run.blocks.first()).plainText();
        EXPECT_LE(block.characters, MarkdownLazyBlocksView::blockCharacters);
    }
    EXPECT_EQ(joined, text.trimmed()); // the line parser drops trailing spaces
    shownAndGrabbed(view, 600);
    view.lazyBlocks()->refresh();
    ASSERT_FALSE(view.pieces().isEmpty());
    // Here a piece holds its text view as a child, unlike a short paragraph, whose piece is the
    // text view itself.
    auto *label = view.pieces().first()->findChild<MarkdownTextView *>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->attributedText().plainText().startsWith(QStringLiteral("Lorem ipsum dolor sit amet. Lorem")));
}

} // namespace
} // namespace quorvel
