#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatModeOpener.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatContentViewFixture.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The opener alone, drawn offscreen at `width`: no composer, button or chips are needed for its text.
std::unique_ptr<ChatModeOpenerView> openerAt(int width, const QString &greeting)
{
    auto opener = std::make_unique<ChatModeOpenerView>(nullptr, nullptr, nullptr, ChatModeOpenerView::Actions{});
    opener->resize(width, 700);
    opener->setGreeting(greeting);
    opener->show();
    QCoreApplication::processEvents();
    return opener;
}

QRect inside(const QWidget *widget, const QWidget *root) { return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()); }

// The horizontal span of light ink in `area`.
int inkedSpan(const QImage &image, const QRect &area)
{
    int left = area.right(), right = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left + 1;
}

// The greeting keeps one line: whole at 33 when it fits, shrunk (not below 0.8 of that) when it
// does not, and cut with an ellipsis only when even the smallest size is too wide.
TEST(ChatModeOpenerLook, TheGreetingShrinksToFitItsLineBeforeItIsCut)
{
    const QString greeting = QStringLiteral("Good afternoon, Maximiliana");
    const auto probe = openerAt(1200, greeting);
    QFont full = probe->greetingLabel()->font();
    full.setPixelSize(ChatModeOpenerView::greetingSize);
    const double wholeWidth = QFontMetricsF(full).horizontalAdvance(greeting);
    const int besideText = 2 * 28 + probe->findChild<QLabel *>(QStringLiteral("chatModeWand"))->sizeHint().width() + 12;
    struct Case {
        const char *name;
        double share; // of the greeting's whole width that the row offers
        bool shrunk, cut;
    };
    const Case cases[] = {
        {"room to spare", 1.3, false, false},
        {"a tenth too narrow", 0.9, true, false},
        {"far too narrow", 0.6, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opener = openerAt(besideText + int(wholeWidth * c.share), greeting);
        const QLabel *label = opener->greetingLabel();
        const int size = label->font().pixelSize();
        EXPECT_EQ(opener->greetingText(), greeting);
        EXPECT_EQ(size < ChatModeOpenerView::greetingSize, c.shrunk) << size;
        EXPECT_GE(size, 27) << "never below 0.8 of 33";
        EXPECT_EQ(label->text() != greeting, c.cut) << label->text().toStdString();
        if (c.cut) {
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
        }
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), wholeWidth * c.share + 1) << "one line";
    }
}

// The "SUGGESTIONS" heading is tracked 0.6 points apart.
TEST(ChatModeOpenerLook, TheSuggestionsHeadingIsTracked)
{
    const auto opener = openerAt(900, QStringLiteral("Good morning"));
    const QImage image = opener->grab().toImage();

    const auto *heading = opener->findChild<QLabel *>(QStringLiteral("chatModeSuggestionsHeading"));
    ASSERT_TRUE(heading);
    QFont untracked = heading->font();
    untracked.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const double plain = QFontMetricsF(untracked).horizontalAdvance(heading->text());
    // Ten gaps between eleven letters, 0.6 each.
    EXPECT_GT(inkedSpan(image, inside(heading, opener.get())), plain + 3);
}

// The draft pill shows a long name whole while the row has room for it, and in a row too narrow
// it narrows and cuts the name in the middle; Open and New keep their titles.
TEST(ChatModeOpenerLook, ALongDraftNameIsCutOnlyWhenTheRowRunsOut)
{
    const QString name = QStringLiteral("A very long project name that goes on and on past the pill");
    struct Case {
        int width;
        bool cut;
    };
    for (const Case &c : {Case{1200, false}, Case{560, true}}) {
        SCOPED_TRACE(c.width);
        const auto opener = openerAt(c.width, QStringLiteral("Good morning"));
        opener->setDraftPillTitle(name);
        QCoreApplication::processEvents();
        const ChatModeOpenerPill *draft = opener->draftPill();
        EXPECT_EQ(draft->width() < draft->sizeHint().width(), c.cut) << draft->width();
        for (const ChatModeOpenerPill *pill : {opener->openPill(), opener->newPill()})
            EXPECT_EQ(pill->width(), pill->sizeHint().width()) << pill->text().toStdString();
        EXPECT_LE(draft->geometry().right(), opener->openPill()->x()) << "side by side";
    }
}

// The pill row with the composer and the suggestions take the column's width up to 720 and 700
// (the column is the opener less 28 each side), centred in it.
TEST(ChatModeOpenerLook, ItsBlocksTakeTheColumnsWidthUpToTheirMaximum)
{
    struct Case {
        int width;
        int opener, suggestions;
    };
    const Case cases[] = {{1200, 720, 700}, {712, 656, 656}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const auto opener = openerAt(c.width, QStringLiteral("Good morning"));
        const auto *scroll = opener->findChild<QWidget *>(QStringLiteral("chatModeOpenerScroll"));
        ASSERT_TRUE(scroll);
        const int column = opener->findChild<QWidget *>(QStringLiteral("chatModeOpenerBlock"))->parentWidget()->width();
        EXPECT_LE(column, c.width);
        for (const auto &[name, expected] : {std::pair{"chatModeOpenerBlock", c.opener}, std::pair{"chatModeSuggestions", c.suggestions}}) {
            const QWidget *block = opener->findChild<QWidget *>(QLatin1String(name));
            ASSERT_TRUE(block) << name;
            EXPECT_EQ(block->width(), std::min(expected, column - 56)) << name;
            EXPECT_LE(std::abs(block->geometry().center().x() - column / 2), 1) << name;
        }
    }
}

// A suggestion narrower than its text cuts the text so that, under the pointer, the arrow at the
// row's end keeps the spacer's 8 and the row's 12 on both sides of it: 32 between their inks.
TEST(ChatModeOpenerLook, ACutSuggestionKeepsItsDistanceFromTheArrow)
{
    const ScopedEffects still(false);
    const auto opener = openerAt(900, QStringLiteral("Good morning"));
    ChatModePromptStarterRow *row = opener->starterRows().at(0);
    row->setFixedWidth(260);
    QCoreApplication::processEvents();
    pointerEnters(row);
    QCoreApplication::processEvents();
    const QImage image = row->grab().toImage();
    // Light ink of the text and the arrow, right of the symbol's tile, by column.
    QList<bool> inked(image.width(), false);
    for (int x = 10 + 27 + 1; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            inked[x] = inked[x] || image.pixelColor(x, y).lightness() > 60;
    // From the right: the row's inset, the arrow, the gap, the text's last letter.
    int x = image.width() - 1;
    while (x > 0 && !inked[x])
        --x;
    ASSERT_GT(x, image.width() - 40) << "the arrow is drawn at the row's end";
    while (x > 0 && inked[x])
        --x;
    const int arrowStart = x + 1;
    while (x > 0 && !inked[x])
        --x;
    const int textEnd = x;
    ASSERT_GT(textEnd, 10 + 27);
    EXPECT_GE(arrowStart - textEnd - 1, 12 + 8 + 12 - 3) << "the arrow's and the ellipsis's bearings aside";
}

class ChatModeOpenerComposerTest : public ChatContentViewFixture {};

// The large composer lies on two soft shadows that fall well below it, and a thin inner border,
// brighter along the top than along the bottom, outlines its dock.
TEST_F(ChatModeOpenerComposerTest, TheComposerCastsItsShadowsAndCarriesAFadingBorder)
{
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--chat-mode")});
    auto view = makeView();
    ASSERT_TRUE(view->isChatModeOpenerActive());
    ChatComposerInput *composer = view->composer();
    ASSERT_EQ(composer->variant(), ComposerVariant::chatModeOpener);
    const QImage image = view->grab().toImage();
    const QRectF dock = composer->dockSlabRect().translated(QPointF(composer->mapTo(view.get(), QPoint(0, 0))));
    const int midX = int(dock.center().x());

    // Well below the dock, under it, the ground is darker than far to its side at the same height.
    // Below the dock, under it, the ground is darker than far to its side at the same height,
    // less so row by row, and as the side once the shadows' reach has passed.
    int previous = 0;
    for (int below : {2, 8, 14, 20, 48}) {
        const int y = int(dock.bottom()) + below;
        const int under = image.pixelColor(midX, y).lightness();
        const int aside = image.pixelColor(4, y).lightness();
        if (below < 48) {
            EXPECT_LT(under, aside - 1) << below << " below the dock";
        }
        else
            EXPECT_NEAR(under, aside, 1) << "past the shadows' reach";
        EXPECT_GE(under, previous) << below << " below the dock";
        previous = under;
    }
    // The border: its top row stands out above the dock's own ground more than its bottom row does.
    const auto gain = [&](int edgeY, int insideY) {
        return image.pixelColor(midX, edgeY).lightness() - image.pixelColor(midX, insideY).lightness();
    };
    const int top = int(dock.top());
    const int bottom = int(std::ceil(dock.bottom())) - 1;
    const int topGain = gain(top, top + 3);
    EXPECT_GT(topGain, 10);
    EXPECT_GT(topGain, gain(bottom, bottom - 3));
}

} // namespace
} // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// The opener's chips, one per attached asset in a row as high as a chip and its 2 of padding,
// carry the upload state the project view model keeps for each file and follow its changes;
// without assets the row is gone and the composer follows the pills.
TEST_F(ChatModeOpenerComposerTest, TheChipsCarryTheirUploadStateAndGoWithTheLastAsset)
{
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--chat-mode")});
    const AssetModel clip = assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video);
    const AssetModel song = assetInWorkspace(scratch.path(), QStringLiteral("song.m4a"), AssetModelType::audio);
    auto model = std::make_shared<ProjectViewModel>(ProjectViewModel::Services{});
    model->assets().setUploadStatus(clip.fileURL, UploadUIStatusModel::failure);
    ChatContentView::Services services;
    services.projectViewModel = model;
    store->attachmentState().setAttachedAssets({clip, song});
    auto view = makeView(std::move(services));
    ASSERT_TRUE(view->isChatModeOpenerActive());
    QWidget *row = view->opener()->findChild<QWidget *>(QStringLiteral("openerChipRow"));
    ASSERT_TRUE(row && row->isVisible());
    EXPECT_EQ(row->height(), AttachmentChip::chipHeight + 4);
    const auto statuses = [&] {
        QList<std::optional<UploadUIStatusModel>> seen;
        for (const AttachmentChip *chip : row->findChildren<AttachmentChip *>())
            seen.append(chip->status());
        return seen;
    };
    EXPECT_EQ(statuses(), (QList<std::optional<UploadUIStatusModel>>{UploadUIStatusModel::failure, std::nullopt}));
    model->assets().setUploadStatus(song.fileURL, UploadUIStatusModel::uploading);
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses(),
              (QList<std::optional<UploadUIStatusModel>>{UploadUIStatusModel::failure, UploadUIStatusModel::uploading}));

    store->attachmentState().setAttachedAssets({});
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isVisible());
    const QWidget *composer = view->composer();
    const QWidget *pill = view->opener()->openPill();
    EXPECT_EQ(composer->mapTo(view.get(), QPoint(0, 0)).y() - (pill->mapTo(view.get(), QPoint(0, 0)).y() + pill->height()), 10)
        << "the pill row, the block's 10, the composer";
}

} // namespace
} // namespace quorvel::testing
