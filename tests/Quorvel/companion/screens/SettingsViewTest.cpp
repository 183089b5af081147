#include "Quorvel/companion/screens/SettingsView.h"

#include "Quorvel/companion/screens/ProviderVisibility.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/OneShot.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/ToggleSwitch.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The defaults key doubles as the object name of its switch, so one string finds both the widget
// and its stored value.
const QString claudeKey = QString::fromLatin1(ProviderVisibility::claudeCodeKey);
const QString chatGPTKey = QString::fromLatin1(ProviderVisibility::chatGPTKey);

// A missing label gives an empty string, so the text comparisons fail in the ordinary way instead
// of dereferencing null.
QString labelText(const QWidget &view, const QString &name)
{
    auto *label = view.findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

TEST(SettingsViewTest, SwitchesReadAndWriteTheSharedSuite)
{
    auto suite = ProviderVisibility::sharedDefaults();
    // The suite is shared, so both keys are put in a known state first. A JSON null counts as no
    // stored value and falls back to "shown", whereas the explicit false hides ChatGPT.
    suite->set(claudeKey, nlohmann::json());
    suite->set(chatGPTKey, false);

    QuorvelWorkflowAuthModel auth;
    SettingsView view(auth, {}, SettingsChecks{});
    view.loadProviderVisibility();
    EXPECT_TRUE(view.isClaudeCodeProviderVisible()) << "an absent key means offered";
    EXPECT_FALSE(view.isChatGPTProviderVisible());

    auto *toggle = view.findChild<QCheckBox *>(claudeKey);
    ASSERT_TRUE(toggle);
    // The switch goes from on to off. The result is then read through a newly requested suite,
    // which shows that the click reached the store and not just the view's own state.
    toggle->click();
    EXPECT_FALSE(view.isClaudeCodeProviderVisible());
    ASSERT_TRUE(ProviderVisibility::sharedDefaults()->object(claudeKey).has_value());
    EXPECT_FALSE(ProviderVisibility::sharedDefaults()->boolValue(claudeKey));
    // Toggling one provider must not create an entry under this other key.
    EXPECT_FALSE(ProviderVisibility::sharedDefaults()->object("fcp.showProvider.quorvel").has_value());
}

TEST(SettingsViewTest, ProviderChecksShowTheirResultsAfterTheInitialValues)
{
    OneShot<std::optional<QString>> located;
    SettingsChecks checks;
    // A sign-in that ran out a minute before the "now" handed in has to read "Not connected", not
    // as a state of its own.
    checks.chatGPTStatus = [](const QDateTime &now) { return ChatGPTAuthStatus::expired(now.addSecs(-60)); };
    checks.locateClaude = [located](CancellationToken token) { return located.wait(std::move(token)); };
    QuorvelWorkflowAuthModel auth;
    SettingsView view(auth, {}, checks);
    // This is the initial text: the checks are passed in already but don't run until appear().
    EXPECT_EQ(labelText(view, "status:Claude Code").endsWith("Not installed"), true);

    view.appear();
    // The lookup is still waiting, so the refresh can't have finished yet; it ends only after the
    // resume below.
    EXPECT_TRUE(view.isRefreshingProviderState());
    located.resume(QString("/usr/local/bin/claude"));
    ASSERT_TRUE(processEventsUntil([&] { return !view.isRefreshingProviderState(); }));
    grabScreen(view, "settings");
    EXPECT_TRUE(labelText(view, "status:ChatGPT").endsWith("Not connected"));
    EXPECT_TRUE(labelText(view, "status:Claude Code").endsWith("Installed"));
    bool footnote = false;
    for (auto *label : view.findChildren<QLabel *>())
        footnote |= label->text().startsWith("Connect ChatGPT from the Final Cut extension");
    EXPECT_TRUE(footnote);
    bool checkingRow = false;
    for (auto *label : view.findChildren<QLabel *>())
        checkingRow |= label->text() == QString::fromUtf8("Checking Quorvel account…");
    EXPECT_TRUE(checkingRow) << "a fresh sign-in model is checking";
}

// The page is the grouped form alone: its three sections, the providers' switches drawn as
// switches with the section's footer below its box, and the statuses in the system's green and red.
TEST(SettingsViewTest, TheFormShowsItsSectionsSwitchesAndSystemColours)
{
    SettingsChecks checks;
    checks.chatGPTStatus = [](const QDateTime &) { return ChatGPTAuthStatus::missing(); };
    // This lookup finishes without ever suspending, so the page must also cope with a result that
    // is there at once.
    checks.locateClaude = [](CancellationToken) -> QCoro::Task<std::optional<QString>> {
        co_return QString("/usr/local/bin/claude");
    };
    QuorvelWorkflowAuthModel auth;
    SettingsView view(auth, {}, checks);
    view.appear();
    ASSERT_TRUE(processEventsUntil([&] { return !view.isRefreshingProviderState(); }));
    grabScreen(view, "settings-form");
    EXPECT_EQ(view.findChildren<PageHeader *>().size(), 0);
    QStringList sections;
    for (auto *box : view.findChildren<QGroupBox *>())
        sections << box->title();
    EXPECT_EQ(sections, QStringList({"Quorvel Account", "Bring Your Own Subscription", "Show Providers"}));
    EXPECT_EQ(view.findChildren<ToggleSwitch *>().size(), 2);

    struct Row {
        const char *name;
        QColor colour;
    };
    // "Installed" is paired with green and a missing sign-in with red, read from the label's
    // palette.
    for (const Row &row : {Row{"status:Claude Code", SystemColors::green()}, Row{"status:ChatGPT", SystemColors::red()}}) {
        SCOPED_TRACE(row.name);
        auto *label = view.findChild<QLabel *>(row.name);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), row.colour);
    }

    const auto footers = view.findChildren<QLabel *>("SectionFooter");
    ASSERT_EQ(footers.size(), 1);
    EXPECT_TRUE(footers[0]->text().startsWith("These switches control"));
    // Index 2 is "Show Providers", going by the order of titles compared above. value() gives null
    // when there are fewer boxes, which the next check reports.
    const QGroupBox *providers = view.findChildren<QGroupBox *>().value(2);
    ASSERT_TRUE(providers);
    EXPECT_FALSE(providers->isAncestorOf(footers[0]));
    EXPECT_GE(footers[0]->mapTo(&view, QPoint()).y(), providers->mapTo(&view, QPoint(0, providers->height())).y());
}

TEST(SettingsViewTest, APageClosedWhileItsProviderCheckWaitsEndsTheCheckWithIt)
{
    OneShot<std::optional<QString>> located;
    int checksEnded = 0;
    SettingsChecks checks;
    checks.locateClaude = [located, &checksEnded](CancellationToken token) -> QCoro::Task<std::optional<QString>> {
        // Lives in the coroutine's frame, so its destructor counts the end of the check whether
        // the coroutine runs to its end or is destroyed while suspended.
        struct EndMark {
            int &ended;
            ~EndMark() { ++ended; }
        } mark{checksEnded};
        // The inner wait is held as a local of this frame, so destroying the frame takes the
        // pending wait with it.
        QCoro::Task<std::optional<QString>> waiting = located.wait(std::move(token));
        co_return co_await std::move(waiting);
    };
    QuorvelWorkflowAuthModel auth;
    auto view = std::make_unique<SettingsView>(auth, std::function<void(NavItem)>(), checks);
    int changes = 0;
    QObject::connect(view.get(), &SettingsView::providerStateChanged, [&changes] { ++changes; });
    view->appear();
    ASSERT_TRUE(view->isRefreshingProviderState());

    view.reset();
    // The count is read before any event is processed, so the check has to end during the reset
    // itself and not on a later pass of the loop.
    EXPECT_EQ(checksEnded, 1) << "the check's frame ends inside the page's teardown";
    // The answer comes after the page is gone. Resuming must be harmless with nobody waiting, and
    // no state change may be announced.
    located.resume(QString("/usr/local/bin/claude"));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}
