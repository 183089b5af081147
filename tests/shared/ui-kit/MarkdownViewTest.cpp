/*
 * Checks help text on its way from Markdown to pixels. parseBlocks splits the text into typed
 * blocks, MarkdownInline::render turns a string into escaped HTML, and MarkdownView shows the
 * blocks as rows of labels. The first two are compared with tables of expected results; the view
 * is checked through its labels' text, through the addresses it hands to its link opener, and
 * through grabbed images in which the tests look for ink. The image tests give the view a fixed
 * width and background first, since wrapping and colour comparison depend on both.
 */
#include "shared/ui-kit/MarkdownBlocks.h"
#include "shared/ui-kit/MarkdownInline.h"
#include "shared/ui-kit/MarkdownView.h"
#include "shared/ui-kit/Theme.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/WidgetPixels.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::MarkdownBlocks;
using namespace Qt::StringLiterals;

// Each line is trimmed and then judged alone, and a marker counts when a space follows it, so
// "#One" and a bare "#" stay paragraphs. Trimming also explains the empty checklist: "- [ ] "
// loses its last space, no longer matches a check, and falls back to a bullet with the text "[ ]".
// Blank lines outside a fence give no block.
TEST(MarkdownBlocksTest, EachLineIsClassifiedByItsPrefix)
{
    // The whole list is compared, so a missing, extra or reordered block fails as surely as a
    // wrong text.
    struct Case {
        const char *name;
        QString text;
        QList<Block> blocks;
    };
    // Rules are exactly three dashes or asterisks; "----" is a paragraph and "- - -" a bullet
    // holding "- -". A number may carry a sign and may have no text after its point, as "12."
    // shows, but twenty nines do not fit a 64-bit integer and leave a paragraph. A fence drops the
    // word after its opening marks and may close indented. Closed at once it gives an empty code
    // block, while an opening fence with nothing after it gives none.
    const Case cases[] = {
        {"headings", "# One\n## Two\n### Three", {H1{"One"}, H2{"Two"}, H3{"Three"}}},
        {"not headings", "#One\n#\n#### Four", {Paragraph{"#One"}, Paragraph{"#"}, Paragraph{"#### Four"}}},
        {"empty checklist markers are bullets", "- [ ] \n- [x]", {Bullet{"[ ]"}, Bullet{"[x]"}}},
        {"checks", "- [ ] todo\n- [X] done", {Check{false, "todo"}, Check{true, "done"}}},
        {"asterisk bullet keeps brackets", "* [ ] item", {Bullet{"[ ] item"}}},
        {"rules", "---\n***\n----\n___\n- - -", {Rule{}, Rule{}, Paragraph{"----"}, Paragraph{"___"}, Bullet{"- -"}}},
        {"numbers", "3. three\n12.\n-2. minus\n+4. plus\n3) no\n3.x\n1.5. no",
         {Number{3, "three"}, Number{12, ""}, Number{-2, "minus"}, Number{4, "plus"}, Paragraph{"3) no"},
          Paragraph{"3.x"}, Paragraph{"1.5. no"}}},
        {"overflow is a paragraph", "99999999999999999999. big", {Paragraph{"99999999999999999999. big"}}},
        {"lines never join", "one\ntwo\n\n\nthree", {Paragraph{"one"}, Paragraph{"two"}, Paragraph{"three"}}},
        {"quote and trimming", "  > said  \n\t- item", {Quote{"said"}, Bullet{"item"}}},
        {"fenced code keeps indentation", "```swift\n  let a = 1\n\n# not a heading\n  ```",
         {Code{"  let a = 1\n\n# not a heading"}}},
        {"empty fence", "```\n```", {Code{""}}},
        {"unclosed fence keeps its lines", "```\nx", {Code{"x"}}},
        {"open fence alone", "```", {}},
        {"empty text", "", {}},
        // A space followed by a combining accent is one character, not the space a marker needs.
        {"a marker's space with an accent on it", u"# \u0301Title\n- \u0301x\n1. \u0301x\n```\u0300"_s,
         {Paragraph{u"# \u0301Title"_s}, Paragraph{u"- \u0301x"_s}, Paragraph{u"1. \u0301x"_s}, Paragraph{u"```\u0300"_s}}},
        {"an accent after the marker's space", u"## \u00e9t\u00e9\n2. e\u0301 x"_s,
         {H2{u"\u00e9t\u00e9"_s}, Number{2, u"e\u0301 x"_s}}},
        {"a markdown table stays lines of text", "| a | b |\n|---|---|\n| 1 | 2 |",
         {Paragraph{"| a | b |"}, Paragraph{"|---|---|"}, Paragraph{"| 1 | 2 |"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseBlocks(c.text), c.blocks);
    }
}

TEST(MarkdownInlineTest, OutsideTextNeverBecomesMarkup)
{
    struct Case {
        const char *name;
        QString text;
        QString html;
    };
    // Characters that mean something in HTML come out as entities, in code spans and link
    // addresses too, where & becomes &amp;. A link whose address is refused keeps its words and
    // loses the anchor, so the javascript and file rows give "click" and "f". The address with
    // quote marks likewise leaves just "x", so no quote can end the href attribute early.
    const Case cases[] = {
        {"strong and code", "use **bold** and `x < y`", "use <b>bold</b> and <code>x &lt; y</code>"},
        {"emphasis", "*soft*", "<i>soft</i>"},
        {"raw HTML is text", "<b onclick=x>hi</b> <script>alert(1)</script>",
         "&lt;b onclick=x&gt;hi&lt;/b&gt; &lt;script&gt;alert(1)&lt;/script&gt;"},
        {"https link", "[site](https://example.com/a?b=1&c=2)",
         "<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"},
        {"javascript link is only text", "[click](javascript:alert(1))", "click"},
        {"file link is only text", "[f](file:///etc/passwd)", "f"},
        {"image is its text", "![a cat](https://example.com/cat.png)", "a cat"},
        {"a line md4c reads as a list is shown as it is", "1) step", "1) step"},
        {"quotes escaped in links", "[x](https://e.com/\"onmouseover=\"a)", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownInline::render(c.text), c.html);
    }
}

// A help text's block is one line of inline Markdown whatever it begins with, and its links
// keep their addresses whatever their scheme.
TEST(MarkdownViewTest, ABlocksTextIsInlineMarkdownWithEveryLink)
{
    struct Case {
        const char *name;
        QString text;
        QString html; // of the row's text
    };
    // Several rows begin with what Markdown would take for a block of its own: a plus bullet, a
    // "1)" list, a tilde fence, a reference definition. Here those characters must appear as typed
    // while the rest of the line is still styled. In "-  two" the marker takes one blank and the
    // second stays in the text.
    const Case cases[] = {
        {"a plus sign before strong text", "+ **bold** item", "+ <b>bold</b> item"},
        {"a number with a parenthesis", "1) **bold** item", "1) <b>bold</b> item"},
        {"a tilde fence", "~~~ **x**", "~~~ <b>x</b>"},
        {"underscores open at the start", "__a__ and _b_", "<b>a</b> and <i>b</i>"},
        {"a bullet's blank after its marker is kept", "-  two", " two"},
        {"a reference definition is text", "[a]: https://example.com", "[a]: https://example.com"},
        {"a mail link", "Write to [us](mailto:help@example.com).", "Write to <a href=\"mailto:help@example.com\">us</a>."},
        {"a web link", "[site](https://example.com/a?b=1&c=2)", "<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"},
        {"a page link", "[notes](notes.md)", "<a href=\"notes.md\">notes</a>"},
        {"raw HTML is text", "<b>hi</b>", "&lt;b&gt;hi&lt;/b&gt;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownView view(c.text);
        const auto labels = view.findChildren<QLabel *>();
        ASSERT_FALSE(labels.isEmpty());
        // The last label holds the row's text. The pre-wrap span is part of the expected value
        // because rich text would otherwise collapse runs of blanks and drop the kept leading one.
        EXPECT_EQ(labels.back()->text(), "<span style=\"white-space: pre-wrap\">" + c.html + "</span>");
    }
}

TEST(MarkdownViewTest, RowsShowHeadingsLiterallyAndOpenTheirLinks)
{
    MarkdownView view("# **Title**\nSee [docs](https://example.com) or [x](ftp://example.com)\n```\n<b>code</b>\n```");
    QList<QUrl> opened;
    // The opener records the addresses, so the test can read them back in the order they were
    // opened.
    view.setLinkOpener([&](const QUrl &url) { opened.append(url); });
    const auto labels = view.findChildren<QLabel *>();
    ASSERT_GE(labels.size(), 3);
    // The heading keeps its asterisks because its label is plain text; the same format lets the
    // code row show "<b>" literally.
    EXPECT_EQ(labels[0]->text(), "**Title**");
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(labels[1]->text().contains("<a href=\"https://example.com\">docs</a>"));
    EXPECT_TRUE(labels[1]->text().contains("<a href=\"ftp://example.com\">x</a>"));
    EXPECT_EQ(labels.back()->text(), "<b>code</b>");
    EXPECT_EQ(labels.back()->textFormat(), Qt::PlainText);

    // Any address opens; a relative one names nothing to open.
    emit labels[1]->linkActivated("mailto:help@example.com");
    // This address has no scheme and must not reach the opener, so three activations leave two
    // entries in the list.
    emit labels[1]->linkActivated("notes.md");
    emit labels[1]->linkActivated("https://example.com");
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("mailto:help@example.com"), QUrl("https://example.com")}));
    opened.clear();

    // A click on the link's words opens it; one beside them does not.
    view.resize(400, view.heightForWidth(400));
    view.show();
    // Pending layout events run first, so that the label has its final place and size before it is
    // clicked.
    QCoreApplication::processEvents();
    QLabel *line = labels[1];
    const QFontMetrics metrics(line->font());
    // The width of "See d" ends inside the word "docs", whereas the first click, at x 2, falls on
    // "See".
    const QPoint onLink(metrics.horizontalAdvance("See d"), metrics.height() / 2);
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(2, metrics.height() / 2));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseClick(line, Qt::LeftButton, {}, onLink);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com")});
}

TEST(MarkdownViewTest, AHelpTextRendersEveryBlockKind)
{
    MarkdownView view("# Getting started\n## Final Cut\nOpen **Final Cut Pro** and `Window > Extensions`.\n"
                      "- a bullet\n- [x] done\n- [ ] to do\n3. third step\n> a quote\n---\n```\nlet a = 1\n```");
    // The view paints its own known background, so the image does not depend on the system's
    // colours.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(Theme::Colors::background));
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    view.resize(420, view.sizeHint().height());
    const QImage image = view.grab().toImage();
    EXPECT_TRUE(image.save(quorvel::testing::binaryDir() + "/tests/shared/ui-kit/markdown-view.png"));
    // The text makes ten blocks but twelve labels, so some rows hold more than one. A change to
    // how a row is built can change this count.
    EXPECT_EQ(view.findChildren<QLabel *>().size(), 12) << "a bullet's dot is drawn, not a label";
    // The code box spans the column, its text 12 inside its edge, the hairline border included.
    const QLabel *code = view.findChildren<QLabel *>().back();
    // The code block comes last in the text, so its label is the last one found; the measurements
    // below mean nothing for another label.
    ASSERT_EQ(code->text(), "let a = 1");
    EXPECT_EQ(code->width(), view.width());
    // contentsRect() begins inside the frame and the label's margin comes on top of that, so the
    // two together must make 12.
    EXPECT_EQ(code->contentsRect().topLeft() + QPoint(code->margin(), code->margin()), QPoint(12, 12));
}

// A bullet is a dot 5 across in the tertiary colour, 8 before its text, whose line 4 above its
// bottom edge sits on the text's first baseline.
TEST(MarkdownViewTest, ABulletsDotSitsOnTheFirstBaseline)
{
    // The text has to wrap at 220: with a single line, a dot centred on the whole row could pass
    // for one on the first baseline.
    MarkdownView view("- a bullet whose text is long enough to wrap onto a second line in a narrow column");
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(Theme::Colors::background));
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    // heightForWidth() is -1 for a widget whose height does not depend on its width; the size hint
    // then stands in.
    view.resize(220, view.heightForWidth(220) > 0 ? view.heightForWidth(220) : view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    const QImage image = view.grab().toImage();
    const QColor dot(Theme::Colors::textTertiary);
    // Grows into the smallest rectangle around the pixels that match the dot's colour. The scan
    // covers columns 0 to 9, short of the text at 13, so letters cannot widen it.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 10; ++x) {
            const QColor p = image.pixelColor(x, y);
            // The differences of the three channels are summed. The limit of 40 leaves out fainter
            // pixels on the dot's smoothed edge, which is why the size checks below allow 1 either
            // way.
            if (std::abs(p.red() - dot.red()) + std::abs(p.green() - dot.green()) + std::abs(p.blue() - dot.blue()) < 40)
                ink |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(ink.isNull()) << "no dot drawn";
    EXPECT_EQ(ink.left(), 0);
    EXPECT_NEAR(ink.width(), 5, 1);
    EXPECT_NEAR(ink.height(), 5, 1);
    const auto labels = view.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    const QLabel *text = labels.front();
    EXPECT_EQ(text->mapTo(&view, QPoint(0, 0)).x(), 5 + 8);
    // The first baseline lies one font ascent below the top of the label's contents, mapped here
    // into the view's coordinates.
    const int baseline = text->mapTo(&view, QPoint(0, 0)).y() + text->contentsRect().top() + QFontMetrics(text->font()).ascent();
    // bottom() is the last row inside the rectangle, so adding 1 gives the lower edge. A dot on
    // rows 6 to 10 has its edge at 11 and its line at 7.
    EXPECT_NEAR(ink.bottom() + 1 - 4, baseline, 1) << "dot " << ink.top() << "-" << ink.bottom();
}

// A word longer than the column wraps inside itself, in a paragraph and in a code box alike:
// every line of it is drawn within the column, none cut off at its edge.
TEST(MarkdownViewTest, AWordLongerThanTheColumnWrapsInsteadOfBeingCut)
{
    const QString word = QString("x").repeated(120);
    MarkdownView view("para " + word + "\n```\ncode " + word + "\n```");
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(Theme::Colors::background));
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    view.resize(300, view.heightForWidth(300));
    view.show();
    QCoreApplication::processEvents();
    // If the unbroken word counted towards the minimum width, a layout could not make the view as
    // narrow as the column.
    EXPECT_LE(view.minimumSizeHint().width(), 300);
    const QImage image = view.grab().toImage();
    const auto labels = view.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    for (const QLabel *label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect area(label->mapTo(&view, QPoint(0, 0)), label->size());
        // The columns run from 0 to 299, and right() is the last column inside the rectangle.
        EXPECT_LE(area.right(), 299) << "the label stays in the column";
        // The bands of rows that carry ink: one per line of text.
        const QColor background = image.pixelColor(area.left() + 2, area.top() + 2);
        // The background was sampled inside this label, so a fill behind the code text is not
        // taken for ink.
        int lines = 0;
        bool inLine = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            bool ink = false;
            // Two columns are skipped at either side to keep the label's edges out of the scan,
            // and the first pixel of ink ends the row.
            for (int x = area.left() + 2; x < area.right() - 2 && !ink; ++x)
                ink = quorvel::testing::colourDistance(image.pixelColor(x, y), background) > 120;
            // A line is counted where ink follows a row without it: blank, ink, ink, blank, ink
            // makes 2.
            lines += ink && !inLine ? 1 : 0;
            inLine = ink;
        }
        // 120 letters of about 7 px need four lines of 270 or so: never one cut line.
        EXPECT_GE(lines, 3);
    }
}
