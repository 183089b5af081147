/*
 * Checks the account page from its pure rules up to its pixels. The first two tests call
 * AccountIdentity::of and accountBody directly, with no widget. The others build an AccountView on
 * an auth model and examine the grabbed image and the child widgets. The last one writes a session
 * with storeSignedInSession, calls refresh() on the model and turns the event loop until showsText
 * finds the new name, so the session has to be written before each refresh.
 */
#include "Quorvel/companion/screens/AccountView.h"

#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QGraphicsEffect>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;
using Case = QuorvelWorkflowAuthModel::State::Case;

TEST(AccountViewTest, IdentityLinesFollowNameAndEmail)
{
    struct Row {
        const char *name;
        std::optional<QuorvelWorkflowAuthSnapshot> snapshot;
        AccountIdentity expected;
    };
    auto snapshot = [](std::optional<QString> name, QString email) {
        QuorvelWorkflowAuthSnapshot s;
        s.name = std::move(name);
        s.email = std::move(email);
        return std::optional(s);
    };
    // The third expected value is nullopt when it would repeat the e-mail, as with no name or a
    // name equal to it, but an empty e-mail beside "Ada" still gives an empty string. An empty
    // name is kept and does not fall back to the e-mail.
    const QList<Row> rows = {
        {"name and other email", snapshot("Ada", "ada@example.com"), {"Ada", "Ada", QString("ada@example.com")}},
        {"name equals email", snapshot("ada@example.com", "ada@example.com"),
         {"ada@example.com", "ada@example.com", std::nullopt}},
        {"no name", snapshot(std::nullopt, "ada@example.com"), {"ada@example.com", "ada@example.com", std::nullopt}},
        {"no snapshot", std::nullopt, {"Quorvel", "Signed in", std::nullopt}},
        {"name without email", snapshot("Ada", ""), {"Ada", "Ada", QString("")}},
        {"empty name", snapshot("", "ada@example.com"), {"", "", QString("ada@example.com")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AccountIdentity::of(row.snapshot), row.expected);
    }
}

TEST(AccountViewTest, BodyFollowsTheSignInState)
{
    EXPECT_EQ(accountBody(Case::authenticated), AccountBody::accountCard);
    for (Case busy : {Case::checking, Case::signingIn, Case::signingOut})
        EXPECT_EQ(accountBody(busy), AccountBody::busyPanel);
    for (Case idle : {Case::missing, Case::expired, Case::failed})
        EXPECT_EQ(accountBody(idle), AccountBody::panel);
}

TEST(AccountViewTest, CheckingShowsTheBusySignInPanel)
{
    QuorvelWorkflowAuthModel auth;
    AccountView view(auth);
    const QImage page = quorvel::testing::grabScreen(view, "account-checking");
    EXPECT_EQ(view.shownBody(), AccountBody::busyPanel);
    const QList<QWidget *> panels = view.findChildren<QWidget *>("SignInPanel");
    ASSERT_EQ(panels.size(), 1);
    // At least 620 high and its corners rounded: the page shows through at a corner's tip, the
    // panel a little further in.
    const QRect panel(panels[0]->mapTo(&view, QPoint()), panels[0]->size());
    EXPECT_GE(panel.height(), 620);
    // Both samples lie 40 below the top edge, past the rounding, one 2 pixels outside the left
    // edge and one 8 inside it. They must differ, or the corner checks below could not tell panel
    // from page.
    const QColor beside = page.pixelColor(panel.left() - 2, panel.top() + 40);
    const QColor inside = page.pixelColor(panel.left() + 8, panel.top() + 40);
    ASSERT_NE(beside, inside);
    for (const QPoint tip : {panel.topLeft(), panel.topRight(), panel.bottomLeft(), panel.bottomRight()}) {
        // A corner tip outside the grabbed image is skipped, because it has no pixel to read.
        if (page.rect().contains(tip)) {
            EXPECT_EQ(page.pixelColor(tip), beside) << tip.x() << "," << tip.y();
        }
    }
    EXPECT_NE(page.pixelColor(panel.left() + 14, panel.top() + 14), beside);
    // The corners are the kit's continuous ones with smooth edges, the panel's children cut too.
    ASSERT_TRUE(panels[0]->graphicsEffect()) << "drawn through its rounded shape";
    // With the effect off, the grab shows the panel's contents uncut. pixelsOffShape gets that
    // image along with a plain one in the page's colour; the effect is turned on again straight
    // after the grab.
    panels[0]->graphicsEffect()->setEnabled(false);
    const QImage bare = view.grab().toImage();
    panels[0]->graphicsEffect()->setEnabled(true);
    const QPainterPath shape = roundedRectPath(QRectF(panel), 14);
    const QImage outside = quorvel::testing::solidImage(page.size(), beside);
    // Just the two top corners are compared. A QRect's right edge is its last pixel, so stepping
    // back 23 from it starts a square 24 wide that ends on that pixel.
    for (const QRect corner : {QRect(panel.topLeft(), QSize(24, 24)),
                               QRect(panel.topRight() - QPoint(23, 0), QSize(24, 24))})
        EXPECT_EQ(quorvel::testing::pixelsOffShape(page, outside, bare, shape, corner.intersected(page.rect())), 0)
            << corner.x() << "," << corner.y();
}

namespace {

// Writes the session the applications share, signed in as `name` with an hour left.
void storeSignedInSession(const QString &name)
{
    QuorvelWorkflowAuthSnapshot snapshot;
    snapshot.userId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
    snapshot.email = QStringLiteral("user@example.com");
    snapshot.name = name;
    snapshot.accessToken = QStringLiteral("token");
    snapshot.refreshToken = QStringLiteral("refresh");
    // Seconds since the epoch with the milliseconds kept as a fraction, so adding 3600 gives one
    // hour.
    snapshot.writtenAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    snapshot.expiresAt = snapshot.writtenAt + 3600;
    // The session is shared, so the write runs inside withLock; the lambda holds its own copy of
    // the snapshot.
    quorvel::testing::runTask(QuorvelWorkflowSessionFileLock::withLock([snapshot]() -> QCoro::Task<void> {
        QuorvelWorkflowAuthStore::write(snapshot);
        co_return;
    }));
}

bool showsText(const QWidget &view, const QString &text)
{
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (label->text() == text)
            return true;
    return false;
}

} // namespace

// The account card follows the shared session: a new name under the same e-mail, and so the
// same signed-in state, still reaches the page.
TEST(AccountViewTest, ANewNameForTheSameAccountReachesTheCard)
{
    storeSignedInSession(QStringLiteral("Ann"));
    QuorvelWorkflowAuthModel auth;
    AccountView view(auth);
    auth.refresh();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return showsText(view, QStringLiteral("Ann")); }));
    EXPECT_EQ(view.shownBody(), AccountBody::accountCard);

    storeSignedInSession(QStringLiteral("Bob"));
    // The e-mail is the same as before, so state() does not change; a page that watched the state
    // alone would keep showing "Ann".
    auth.refresh();
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return showsText(view, QStringLiteral("Bob")); }));
    EXPECT_EQ(auth.state(), QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("user@example.com")));

    // The card's row as drawn: the name above the address 4 apart, the two lines together
    // centred on the 46-point avatar beside them.
    EXPECT_FALSE(quorvel::testing::grabScreen(view, "account-card").isNull());
    const QLabel *name = nullptr;
    const QLabel *address = nullptr;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Bob"))
            name = label;
        if (label->text() == QLatin1String("user@example.com"))
            address = label;
    }
    ASSERT_TRUE(name && address);
    const QWidget *avatar = view.findChild<Avatar *>();
    ASSERT_TRUE(avatar);
    const auto box = [&](const QWidget *w) { return QRect(w->mapTo(&view, QPoint()), w->size()); };
    const QFontMetrics nameFont(name->font());
    const QFontMetrics addressFont(address->font());
    // The lines' text, as the labels centre it in their boxes.
    const int nameTop = box(name).center().y() - nameFont.height() / 2;
    const int nameBottom = nameTop + nameFont.height();
    const int addressTop = box(address).center().y() - addressFont.height() / 2;
    // The label boxes may be taller than their text, so the gap is measured between text edges.
    // One pixel either way allows for halving heights in whole numbers.
    EXPECT_NEAR(addressTop - nameBottom, 4, 1);
    EXPECT_NEAR((nameTop + addressTop + addressFont.height()) / 2.0, box(avatar).center().y(), 1.5);
    EXPECT_EQ(box(avatar).size(), QSize(46, 46));
    // right() is the last pixel inside the avatar, so 1 more is the first one past it, and the
    // name starts 16 after that. With the avatar at left 20 and 46 wide, right() is 65 and the
    // name starts at 82.
    EXPECT_EQ(box(name).left(), box(avatar).right() + 1 + 16);
}
