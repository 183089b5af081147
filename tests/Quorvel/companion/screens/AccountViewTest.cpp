#include "Quorvel/companion/screens/AccountView.h"

#include "tests/Quorvel/companion/screens/ScreenGrab.h"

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
    const QList<Row> rows = {
        {"name and other email", snapshot("Ada", "ada@example.com"), {"Ada", "Ada", QString("ada@example.com")}},
        {"name equals email", snapshot("ada@example.com", "ada@example.com"),
         {"ada@example.com", "ada@example.com", std::nullopt}},
        {"no name", snapshot(std::nullopt, "ada@example.com"), {"ada@example.com", "ada@example.com", std::nullopt}},
        {"no snapshot", std::nullopt, {"Quorvel", "Signed in", std::nullopt}},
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
    EXPECT_FALSE(quorvel::testing::grabScreen(view, "account-checking").isNull());
    EXPECT_EQ(view.shownBody(), AccountBody::busyPanel);
    EXPECT_EQ(view.findChildren<QWidget *>("SignInPanel").size(), 1);
}
