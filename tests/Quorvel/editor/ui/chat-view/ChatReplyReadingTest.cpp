// Replies as a reader meets them on the dark page: the chat view drawn offscreen with a thread of
// the open project, its grab read back for the colours of links and text (their contrast against
// the page), the width a short reply is drawn at, and what a quote, inline code and emoji show.
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"
#include "shared/ui-kit/MarkdownView.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFontDatabase>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::testing::replyReading {
using namespace quorvel::testing;
namespace {

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QColor c) { return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue()); }

// The contrast ratio of two colours.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Of the pixels of `area` that pass `ink`, the one that stands out most from `background`: the
// core of a glyph, where antialiasing has not blended it with the page.
QColor strongestInk(const QImage &image, const QRect &area, QColor background, const std::function<bool(QColor)> &ink)
{
    QColor best = background;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (const QColor c = image.pixelColor(x, y); ink(c) && contrast(c, background) > contrast(best, background))
                best = c;
    return best;
}

QRect frameIn(const QWidget *widget, const QWidget *root) { return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()); }

bool isAccentLike(QColor c) { return c.blue() > c.green() + 40 && c.blue() > c.red() + 25; }
bool isGrey(QColor c) { return std::abs(c.red() - c.blue()) < 12 && std::abs(c.green() - c.blue()) < 12; }

// The text a Markdown text view shows, as its document holds it.
QString shownText(const MarkdownTextView *view)
{
    QTextDocument document;
    document.setHtml(view->text());
    return document.toPlainText();
}

class ChatReplyReadingTest : public ::testing::Test {
protected:
    // The chat view over a thread of a prompt and `reply`, at `size`, drawn and grabbed.
    QImage show(const QString &reply, QSize size = QSize(900, 700))
    {
        view.reset(); // a screen shown before goes before its store
        store.reset();
        store = storeOverReply(host, scratch.path(), QStringLiteral("Trim clip 1985"), reply, replyId);
        view = std::make_unique<ChatContentView>(*store, true, ChatContentView::Services{});
        view->resize(size);
        view->show();
        stream = view->streamArea();
        EXPECT_TRUE(processEventsUntil([&] { return stream->bubble(replyId) != nullptr; }));
        waitForMarkdownPlans(*stream);
        QCoreApplication::processEvents();
        return view->grab().toImage();
    }

    QList<MarkdownTextView *> replyTexts() const { return stream->bubble(replyId)->findChildren<MarkdownTextView *>(); }

    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
    std::unique_ptr<ChatContentView> view;
    ChatStreamAreaView *stream = nullptr;
    QUuid replyId;
};

TEST_F(ChatReplyReadingTest, LinksAndTextAreReadableOnTheDarkPageInTheAccentOfEveryMarkdownView)
{
    const QImage image = show(QStringLiteral("See [the trim guide](https://example.com/trim) before the `4 s` cut."));
    const QColor page = image.pixelColor(2, image.height() / 2);
    ASSERT_LT(page.lightness(), 40) << "the page is the dark one";
    const QList<MarkdownTextView *> texts = replyTexts();
    ASSERT_EQ(texts.size(), 1);
    const QRect area = frameIn(texts.first(), view.get());

    const QColor link = strongestInk(image, area, page, isAccentLike);
    EXPECT_GE(contrast(link, page), 3.0) << qPrintable(link.name());
    const QColor text = strongestInk(image, area, page, isGrey);
    EXPECT_GE(contrast(text, page), 4.5) << qPrintable(text.name());
    // The code's fill, behind its glyphs, still leaves the text readable.
    const QColor fill = strongestInk(image, area, page, [&](QColor c) {
        return isGrey(c) && c.lightness() > page.lightness() + 6 && c.lightness() < page.lightness() + 40;
    });
    EXPECT_NE(fill, page) << "inline code is drawn on its fill";
    EXPECT_GE(contrast(text, fill), 4.5);

    // The shared Markdown view on the same page draws its links in the same colour.
    QWidget sharedPage;
    sharedPage.setAutoFillBackground(true);
    auto *shared = new MarkdownView(QStringLiteral("See [the trim guide](https://example.com/trim) first."), &sharedPage);
    shared->move(0, 0);
    sharedPage.resize(600, 80);
    shared->resize(600, 80);
    sharedPage.show();
    QCoreApplication::processEvents();
    const QImage sharedImage = sharedPage.grab().toImage();
    const QColor sharedLink = strongestInk(sharedImage, sharedImage.rect(), page, isAccentLike);
    EXPECT_LE(std::abs(sharedLink.hue() - link.hue()), 6) << qPrintable(sharedLink.name() + " " + link.name());
    EXPECT_GE(contrast(sharedLink, page), 3.0);
}

TEST_F(ChatReplyReadingTest, AShortOneLineReplyIsDrawnOnOneLineWhenTheRowHasRoom)
{
    const QString reply = QStringLiteral("Done: clip 1985 is 5 s shorter.");
    const QImage image = show(reply);
    const QList<MarkdownTextView *> texts = replyTexts();
    ASSERT_EQ(texts.size(), 1);
    MarkdownTextView *text = texts.first();
    const QFontMetrics metrics(text->font());
    // As wide as its words at least, and one line high.
    EXPECT_GE(text->width(), metrics.horizontalAdvance(reply));
    EXPECT_LT(text->heightForWidth(text->width()), 2 * metrics.lineSpacing());
    // The grab shows one band of ink as wide as the text.
    const QRect area = frameIn(text, view.get());
    int left = area.right(), right = area.left(), top = area.bottom(), bottom = area.top();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isLightInk(image.pixelColor(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_GE(right - left + 4, metrics.horizontalAdvance(reply));
    EXPECT_LT(bottom - top, metrics.lineSpacing() + 2);
}

TEST_F(ChatReplyReadingTest, QuotesShowTheirTextInlineCodeKeepsItsFaceAndEmojiNeverDrawAsBoxes)
{
    show(QStringLiteral("> Keep the first take.\n"
                        "> > Nested, too.\n"
                        "I shortened it by `4 s` as asked.\n"
                        "\u2705 Done \U0001F3AC and \u26A0 checked"));
    const QList<MarkdownTextView *> texts = replyTexts();
    ASSERT_EQ(texts.size(), 1);
    const QString shown = shownText(texts.first());
    const QStringList lines = shown.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << qPrintable(shown);
    EXPECT_EQ(lines[0], QStringLiteral("Keep the first take."));
    EXPECT_EQ(lines[1], QStringLiteral("Nested, too."));
    EXPECT_EQ(lines[2], QStringLiteral("I shortened it by 4 s as asked."));

    // The code keeps the fixed-pitch face and its fill; the words around it do not.
    QTextDocument document;
    document.setHtml(texts.first()->text());
    const auto formatAt = [&](const QString &needle) {
        QTextCursor cursor(document.find(needle));
        return cursor.charFormat();
    };
    const QTextCharFormat codeFormat = formatAt(QStringLiteral("4 s"));
    const QTextCharFormat wordFormat = formatAt(QStringLiteral("shortened"));
    EXPECT_TRUE(QFontInfo(codeFormat.font()).fixedPitch());
    EXPECT_FALSE(QFontInfo(wordFormat.font()).fixedPitch());
    EXPECT_EQ(codeFormat.background().color(), MarkdownTextView::inlineCodeFill());
    EXPECT_EQ(wordFormat.background().style(), Qt::NoBrush);
    // The code's own space is as wide as the text's, on the code's fill: "4 s" does not read "4  s".
    const QTextCharFormat codeSpace = formatAt(QStringLiteral("by 4 "));
    EXPECT_FALSE(QFontInfo(codeSpace.font()).fixedPitch());
    EXPECT_EQ(codeSpace.background().color(), MarkdownTextView::inlineCodeFill());

    // Emoji: kept where some installed font draws them, left out (with their space) where none does.
    const auto drawable = [](char32_t c) {
        for (const QString &family : QFontDatabase::families())
            if (QRawFont::fromFont(QFont(family)).supportsCharacter(c))
                return true;
        return false;
    };
    QString expected;
    expected += drawable(0x2705) ? QStringLiteral("\u2705 Done ") : QStringLiteral("Done ");
    expected += drawable(0x1F3AC) ? QStringLiteral("\U0001F3AC and ") : QStringLiteral("and ");
    expected += drawable(0x26A0) ? QStringLiteral("\u26A0 checked") : QStringLiteral("checked");
    EXPECT_EQ(lines[3], expected);
    for (const char32_t c : lines[3].toUcs4())
        EXPECT_TRUE(c < 0x2300 || drawable(c)) << "U+" << std::hex << unsigned(c) << " would draw as a box";

    // In a table's cells too, before its columns are padded.
    MarkdownContentView table(QStringLiteral("| take | state |\n|---|---|\n| 1 | \u2705 kept |\n| 2 | cut |"), {}, nullptr, {});
    const auto *tableView = table.findChild<MarkdownTableView *>();
    ASSERT_TRUE(tableView);
    const QStringList rows = tableView->textLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].contains(QChar(0x2705)), drawable(0x2705));
    EXPECT_TRUE(rows[2].contains(QStringLiteral("kept")));
    EXPECT_EQ(rows[2].size(), rows[3].size()) << "the columns stay aligned";
}

} // namespace
} // namespace quorvel::testing::replyReading
