// One local project's card on its own: which dates it names, which status badge wins, and what a
// busy card still lets the user do.
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ScopedLocale.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

ProjectPicker::ProjectPickerEntry entryOf(const QString &name)
{
    ProjectPicker::ProjectPickerEntry entry;
    entry.localProject = Project::newEmpty(name);
    entry.projectID = entry.localProject.id;
    return entry;
}

// The texts of the card's dates row, as drawn, in their order.
QStringList datesRowOf(const ProjectCard &card)
{
    QStringList texts;
    for (const QLabel *label : card.findChildren<QLabel *>()) {
        const QString text = label->text();
        if (text == QStringLiteral("Created & Modified:") || text == QStringLiteral("Created:") ||
            text == QStringLiteral("Modified:"))
            texts.append(text);
    }
    return texts;
}

TEST(ProjectCardTest, DatesLessThanAMinuteApartInEitherOrderShowOnePair)
{
    struct Case {
        const char *name;
        int modifiedAfterCreated; // seconds, negative when modified first
        QStringList labels;
    };
    const Case cases[] = {
        {"59 s later", 59, {QStringLiteral("Created & Modified:")}},
        {"59 s earlier", -59, {QStringLiteral("Created & Modified:")}},
        {"60 s later", 60, {QStringLiteral("Created:"), QStringLiteral("Modified:")}},
        {"60 s earlier", -60, {QStringLiteral("Created:"), QStringLiteral("Modified:")}},
    };
    const QDateTime created = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPicker::ProjectPickerEntry entry = entryOf(QStringLiteral("Dates"));
        entry.localProject.createdAt = created;
        entry.localProject.modifiedAt = created.addSecs(c.modifiedAfterCreated);
        const ProjectCard card(entry, {}, {});
        EXPECT_EQ(datesRowOf(card), c.labels);
    }
}

// The dates as the platform's relative formatter writes them in short units for the user's
// locale, seconds included: created three days ago, modified half a minute ago.
TEST(ProjectCardTest, RelativeDatesFollowTheUsersLocale)
{
    struct Case {
        const char *name;
        const char *locale;
        const char *created;
        const char *modified;
    };
    const Case cases[] = {
        {"English", "en_US.UTF-8", "3 days ago", "30 sec. ago"},
        {"German", "de_DE.UTF-8", "vor 3 Tagen", "vor 30 Sek."},
        {"Japanese", "ja_JP.UTF-8", "3 日前", "30 秒前"},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ProjectPicker::ProjectPickerEntry entry = entryOf(QStringLiteral("Dates"));
    entry.localProject.createdAt = now.addDays(-3);
    entry.localProject.modifiedAt = now.addSecs(-30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScopedLocale locale(c.locale);
        const ProjectCard card(entry, {}, {});
        EXPECT_EQ(card.datesTexts(now), (QStringList{QStringLiteral("Created:"), QString::fromUtf8(c.created),
                                                     QStringLiteral("Modified:"), QString::fromUtf8(c.modified)}));
    }
}

TEST(ProjectCardTest, OneStatusBadgeInItsOrder)
{
    struct Case {
        const char *name;
        bool linked;
        ProjectCard::Flags flags;
        ProjectCard::StatusBadge badge;
    };
    using Badge = ProjectCard::StatusBadge;
    const Case cases[] = {
        {"uploading and restoring", false, {false, false, true, true, false}, Badge::uploading},
        {"linked and restoring", true, {false, false, false, true, false}, Badge::restoring},
        {"linked", true, {}, Badge::linked},
        {"neither", false, {}, Badge::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPicker::ProjectPickerEntry entry = entryOf(QStringLiteral("Badges"));
        if (c.linked)
            entry.linkedCloudProjectID = QStringLiteral("cloud-1");
        ProjectCard card(entry, c.flags, {});
        card.resize(320, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        EXPECT_EQ(card.statusBadge(), c.badge);
        auto *badge = card.findChild<QWidget *>(QStringLiteral("statusBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->isVisible(), c.badge != Badge::none);
        if (c.badge == Badge::uploading) {
            EXPECT_EQ(badge->size(), QSize(26, 26)) << "the circle";
        }
        if (c.badge == Badge::restoring) {
            EXPECT_GT(badge->width(), badge->height()) << "the capsule";
        }
        // 10 in from the thumbnail's top-trailing corner.
        if (c.badge != Badge::none) {
            EXPECT_EQ(badge->y(), 10);
            EXPECT_EQ(card.thumbnail()->width() - badge->geometry().right() - 1, 10);
        }
    }
}

// A card in the picker's grid, laid out with the grid, whether the grid was filled before it was
// shown or the card came into a grid already on screen: its cloud badge sits 10 in from the
// thumbnail's top-trailing corner from the first frame, not where an unlaid thumbnail put it.
TEST(ProjectCardTest, TheBadgeSitsAtTheTopTrailingCornerOfTheCardLaidOutInTheGrid)
{
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "added to a shown grid" : "grid filled, then shown");
        ProjectPicker::ProjectPickerEntry entry = entryOf(QStringLiteral("Grid"));
        entry.linkedCloudProjectID = QStringLiteral("cloud-1");
        ProjectCardGrid grid([] {});
        grid.resize(700, 400);
        if (shownFirst) {
            grid.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        }
        auto *card = new ProjectCard(entry, {}, {});
        grid.replaceCards({card}, KitTiming{});
        if (!shownFirst) {
            grid.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        }
        auto *badge = card->findChild<QWidget *>(QStringLiteral("statusBadge"));
        ASSERT_TRUE(badge);
        QWidget *thumbnail = card->thumbnail();
        // A card inserted into a shown grid fades in; it is read once it stands.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.isMoving() && thumbnail->width() > 200; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(badge->y(), 10);
        EXPECT_EQ(thumbnail->width() - badge->geometry().right() - 1, 10)
            << "badge at x " << badge->x() << " of a thumbnail " << thumbnail->width() << " wide";
    }
}

// A busy card ignores a tap but still shows its buttons under the pointer, with open and delete
// disabled; backup follows its own flag alone.
TEST(ProjectCardTest, ABusyCardIgnoresATapButStillOffersItsButtons)
{
    struct Case {
        const char *name;
        ProjectCard::Flags flags;
        int opensOnTap;
        bool openEnabled;
        bool backupEnabled;
    };
    const Case cases[] = {
        {"idle", {}, 1, true, true},
        {"busy", {true, false, false, false, false}, 0, false, true},
        {"busy, backup disabled", {true, false, false, false, true}, 0, false, false},
        {"backup disabled alone", {false, false, false, false, true}, 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        int deleted = 0;
        ProjectCard card(entryOf(QStringLiteral("Busy")), c.flags, {[&opened] { ++opened; }, [] {}, [&deleted] { ++deleted; }});
        card.resize(320, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        // A tap on the info area, below the thumbnail.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() / 2, card.height() - 20));
        EXPECT_EQ(opened, c.opensOnTap);

        testing::pointerEnters(&card, QPointF(card.width() / 2, 4));
        ASSERT_TRUE(card.isHovering());
        ASSERT_TRUE(card.openButton() && card.backupButton() && card.deleteButton()) << "the overlay shows";
        EXPECT_EQ(card.openButton()->isEnabled(), c.openEnabled);
        EXPECT_EQ(card.deleteButton()->isEnabled(), c.openEnabled) << "delete follows busy as open does";
        EXPECT_EQ(card.backupButton()->isEnabled(), c.backupEnabled);
        card.deleteButton()->click();
        EXPECT_EQ(deleted, c.openEnabled ? 1 : 0);
        testing::pointerLeaves(&card);
        EXPECT_FALSE(card.openButton()) << "the buttons go with the pointer";
    }
}

// Only the card's rounded shape (radius 18) is the card: a corner outside it neither hovers nor
// opens, the rim just inside the shape does both.
TEST(ProjectCardTest, OnlyTheRoundedShapeTakesTheTapAndTheHover)
{
    int opened = 0;
    ProjectCard card(entryOf(QStringLiteral("Corners")), {}, {[&opened] { ++opened; }, [] {}, [] {}});
    card.resize(320, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    struct Case {
        const char *name;
        QPoint at;
        bool isCard;
    };
    const Case cases[] = {
        {"top-leading corner", {1, 1}, false},
        {"bottom-trailing corner", {card.width() - 2, card.height() - 2}, false},
        {"top edge's middle", {card.width() / 2, 2}, true},
        {"leading edge's middle", {2, card.height() / 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened = 0;
        testing::pointerEnters(&card, c.at);
        EXPECT_EQ(card.isHovering(), c.isCard);
        QTest::mouseClick(&card, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(opened, c.isCard ? 1 : 0);
        testing::pointerLeaves(&card);
    }
    // Moving from a corner into the shape hovers the card there.
    testing::pointerEnters(&card, QPointF(1, 1));
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), card.mapToGlobal(QPointF(30, 30)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&card, &move);
    EXPECT_TRUE(card.isHovering());
}

// The picker hands every card its flags again on each refresh: the buttons shown under the
// pointer stay the same buttons, keeping their hover and a click already pressed on them.
TEST(ProjectCardTest, ARefreshKeepsTheShownButtonsWithTheirHoverAndAPressedClick)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    int deleted = 0;
    ProjectCard card(entryOf(QStringLiteral("Refreshed")), {}, {[] {}, [] {}, [&deleted] { ++deleted; }});
    card.resize(320, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    testing::pointerEnters(&card, QPointF(card.width() / 2, 4));
    const QPointer<CardOpenButton> open = card.openButton();
    const QPointer<CardIconButton> remove = card.deleteButton();
    ASSERT_TRUE(open && remove);
    testing::pointerEnters(open);
    time.advance(std::chrono::milliseconds(200));
    ASSERT_DOUBLE_EQ(open->drawnScale(), 1.05);

    card.setFlags(card.flags());
    EXPECT_EQ(card.openButton(), open.data()) << "the same button";
    EXPECT_DOUBLE_EQ(open->drawnScale(), 1.05) << "still under the pointer";

    // Busy now: disabled in place, keeping its hover look until the pointer leaves.
    card.setFlags({true, true, false, false, false});
    ASSERT_TRUE(open && remove);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(open->isOpening());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_DOUBLE_EQ(open->drawnScale(), 1.05);
    testing::pointerLeaves(open);
    time.advance(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(open->drawnScale(), 1);

    // A refresh between the press and the release does not swallow the click.
    card.setFlags({});
    ASSERT_TRUE(remove && remove->isEnabled());
    EXPECT_FALSE(open->isOpening());
    const QPoint centre = remove->rect().center();
    QTest::mousePress(remove, Qt::LeftButton, {}, centre);
    card.setFlags({false, false, true, false, false});
    ASSERT_TRUE(remove);
    QTest::mouseRelease(remove, Qt::LeftButton, {}, centre);
    EXPECT_EQ(deleted, 1);
}

} // namespace
} // namespace quorvel
