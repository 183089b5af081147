#include "Quorvel/editor/ui/settings/SettingsModalView.h"

#include "Quorvel/editor/services/chat-store/ChatBackendSwapState.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/agents/ClaudeCodeAuthCoordinator.h"
#include "shared/config/AuthManager.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/HostedAuthHttpClient.h"
#include "shared/config/HostedAuthWire.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UpdaterService.h"
#include "shared/opencode/OpenCodeAuthCoordinator.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/ToggleSwitch.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/config/AuthTestSupport.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace quorvel {
namespace {

using Mode = SettingsModalView::RunWithMode;
using namespace testing;

const QString kAdaId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
const QString kBackendKey = QStringLiteral("dev.chatAgentBackend");
const QString kReuseKey = QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth");
const QString kTerminalModeKey = QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled");

// Makes the ChatGPT sign-in look present or absent by writing or deleting the global OpenCode auth
// file. Deleting a file that is not there does no harm, so SetUp and TearDown can call it blindly.
// A failed ASSERT in here leaves this helper only; the calling test runs on.
void writeChatGPTCredential(bool valid)
{
    const QString path = OpenCodeAuthService::globalAuthFilePath();
    if (!valid) {
        QFile::remove(path);
        return;
    }
    // The directory may not exist yet under the test's home, and QFile does not create missing
    // parents when it opens a file for writing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Expiry is in milliseconds since the epoch, one hour ahead: 3600 * 1000 adds 3,600,000. A
    // value in the past would describe an expired sign-in instead of a valid one.
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    file.write(QStringLiteral("{\"openai\":{\"type\":\"oauth\",\"access\":\"a\",\"refresh\":\"r\",\"expires\":%1}}").arg(expires).toUtf8());
}

// An empty optional removes the key instead of storing an empty string. The two differ: a missing
// backend is read as "opencode", while an empty string is a stored value of its own.
void storeSetting(const QString &key, const std::optional<QString> &value)
{
    if (value)
        StandardDefaults::setString(key, *value);
    else
        StandardDefaults::remove(key);
}

// Fixes the ground colour to the sheet's own background, so that what counts as ink in these tests
// is whatever was drawn over that background.
int inkIn(const QImage &image, const QRect &rect)
{
    return testing::inkIn(image, rect, SettingsModalView::backgroundColor());
}

// The hosted sign-in service with one session whose sign-out waits until the test lets it go.
class HeldSignOutClient : public HostedAuthClient {
public:
    // Without a value, validSession() throws and the manager under test has nobody to sign in.
    // Tests fill it in before they build the manager.
    std::optional<HostedSession> session;
    // The sign-out is suspended on this until the test calls resume(), which gives the test a
    // fixed point at which to destroy the sheet.
    OneShot<void> release;
    bool signOutStarted = false;

    std::optional<HostedSession> cachedSession() override { return session; }
    // The three other calls that yield a session delegate here, so they too return the one held
    // session or throw sessionMissing when there is none.
    QCoro::Task<HostedSession> validSession() override
    {
        if (!session)
            throw HostedAuthError::sessionMissing();
        co_return *session;
    }
    QCoro::Task<HostedSession> setSession(QString, QString) override { co_return co_await validSession(); }
    QCoro::Task<void> signOut(SignOutScope) override
    {
        // The flag is raised before the wait, so a test can poll it to learn that the sign-out has
        // got as far as the service. The session is dropped after the release, so until then the
        // user still counts as signed in here.
        signOutStarted = true;
        co_await release.wait();
        session.reset();
    }
    QCoro::Task<HostedSession> signInWithOAuth(QString, QUrl, OAuthLaunch) override { co_return co_await validSession(); }
    bool acceptsOAuthCallback(const QUrl &) const override { return false; }
    QCoro::Task<HostedSession> completeOAuthCallback(QUrl) override { co_return co_await validSession(); }
};

// Builds a signed-in user and the services a sheet needs, but no sheet; each test calls open()
// when its stored state is ready. Member order matters: members are destroyed in reverse, so the
// sheet goes before the services it points to, and claudePath outlives the coordinator whose
// lambda reads it.
class SettingsModalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeSnapshotFile();
        // Settings are shared through the standard defaults, so a value left by an earlier test
        // would change which mode and which rows the sheet starts with.
        for (const QString &key : {kBackendKey, kReuseKey, kTerminalModeKey})
            StandardDefaults::remove(key);
        writeChatGPTCredential(false);
        fake.addUser(kAdaId, "ada@example.com", "Ada Lovelace");
        defaults = std::make_shared<UserDefaults>(QStringLiteral("settings-auth-test"), scratch.path());
        client = std::make_shared<HostedAuthHttpClient>(HostedAuthHttpClient::Settings{
            fake.baseURL(), FakeHostedServices::publicKey, scratch.filePath("hosted-session.json"), 5000, 30});
        // The session is issued by the fake service, so its tokens are ones that service knows,
        // and is then written to the same path the client was given. checkExistingSession() below
        // picks it up from there, which signs the user in without a browser step.
        const auto tokens = fake.issueSession(kAdaId, 3600);
        SharedQuorvelAuthStorage::writePrivateFile(
            HostedAuthWire::encodeStoredSession(makeSession(kAdaId, tokens.accessToken, tokens.refreshToken, tokens.expiresAt)),
            scratch.filePath("hosted-session.json"));
        AuthManager::Settings settings;
        settings.authClient = client;
        settings.userDefaults = defaults;
        settings.userKey = QStringLiteral("quorvel.editor.user");
        settings.backendBaseURL = fake.baseURL();
        settings.recordStep = [](auto, const auto &, const auto &) {};
        auth = std::make_unique<AuthManager>(settings);
        // The check has to finish before a test opens the sheet, because the account section is
        // expected to show the signed-in user at once. The assertion after it stops the setup if
        // the stored session was not accepted.
        runTask(auth->checkExistingSession(false));
        ASSERT_TRUE(auth->isAuthenticated());

        updater = std::make_unique<UpdaterService>(std::make_unique<AppcastUpdater>(
            AppcastUpdater::Settings{QUrl(fake.baseURL().toString() + QStringLiteral("/appcast.json")), "0.1.0", true, 5000}));
        openCode = std::make_unique<OpenCodeAuthCoordinator>(openCodeServices(QStringLiteral("hang")));
        ClaudeCodeAuthCoordinator::Installer installer;
        // Reads claudePath at the time of the call, not now, so a test can set or clear the path
        // before open() and the sheet's next look finds the tool installed or missing.
        installer.locateClaudeBinary = [this] { return claudePath; };
        // An install throws at once here, so a stray click in a test cannot start a real one. The
        // install test swaps in its own installer.
        installer.install = [](const ClaudeCodeInstaller::Progress &, const CancellationToken &) -> ClaudeCodeInstaller::InstallResult {
            throw ClaudeCodeInstaller::InstallError::bundledRuntimeMissing(QStringLiteral("not in tests"));
        };
        claude = std::make_unique<ClaudeCodeAuthCoordinator>(installer);
    }
    // The sheet goes first, while the services it points to still exist. After that the files a
    // test may have written are removed so that the next test does not read them.
    void TearDown() override
    {
        modal.reset();
        writeChatGPTCredential(false);
        removeSnapshotFile();
    }

    OpenCodeAuthCoordinator::Services openCodeServices(const QString &mode)
    {
        OpenCodeAuthCoordinator::Services services;
        services.awaitOnboardingComplete = []() -> QCoro::Task<> { co_return; };
        services.locateOpenCodeBinary = [] { return std::optional<QString>(fakePath(QStringLiteral("opencode"))); };
        // Captures mode by value because the lambda runs later, when a sign-in starts, and by then
        // the reference parameter may be gone.
        services.authProcessEnvironment = [mode] {
            QMap<QString, QString> environment;
            const auto system = QProcessEnvironment::systemEnvironment();
            for (const QString &name : system.keys())
                environment.insert(name, system.value(name));
            // Inserted after the system's variables so that it replaces the inherited HOME;
            // QMap::insert overwrites an existing key. The tool then works in the same home
            // directory that PlatformPaths reports to the code under test.
            environment.insert(QStringLiteral("HOME"), PlatformPaths::homeDirectory());
            environment.insert(QStringLiteral("FAKE_OPENCODE_AUTH"), mode);
            return environment;
        };
        services.openURL = [](const QUrl &) { return true; };
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
        services.terminationGrace = std::chrono::milliseconds(500);
        return services;
    }

    // Shows a fresh sheet in the fixture's modal member and returns once it is exposed and
    // settled. A null manager means the fixture's own signed-in one. The returned reference dies
    // at modal.reset() or at the next open(), so a test that opens twice must stop using the first
    // reference.
    SettingsModalView &open(AuthManager *manager = nullptr)
    {
        SettingsModalView::Services services{manager ? manager : auth.get(), updater.get(), openCode.get(), claude.get(), &swap};
        modal = std::make_unique<SettingsModalView>(services);
        // Tall enough for the sections to be laid out in view at once; the pixel checks read
        // positions straight from a grab of this size.
        modal->resize(720, 1600);
        // Opening looks for Claude Code again; the sheet is ready once that look has ended.
        QSignalSpy claudeChanged(claude.get(), &ClaudeCodeAuthCoordinator::changed);
        modal->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal.get()));
        EXPECT_TRUE(processEventsUntil([&] { return claudeChanged.count() > 0; }));
        // Confirms that the look for the tool ended with the answer the test set up. A test that
        // brings its own installer has to keep claudePath in agreement with it; the install test
        // leaves both empty.
        EXPECT_EQ(claude->isInstalled(), claudePath.has_value());
        return *modal;
    }

    // Finds a toggle by its exact text among the sheet's descendants and returns null when there
    // is none, so callers assert on the result before they click it.
    QCheckBox *checkBox(const QString &title) const
    {
        for (QCheckBox *box : modal->findChildren<QCheckBox *>()) {
            if (box->text() == title)
                return box;
        }
        return nullptr;
    }

    ScratchDir scratch;
    FakeHostedServices fake;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<HostedAuthHttpClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<UpdaterService> updater;
    std::unique_ptr<OpenCodeAuthCoordinator> openCode;
    std::optional<QString> claudePath;
    std::unique_ptr<ClaudeCodeAuthCoordinator> claude;
    ChatBackendSwapState swap;
    std::unique_ptr<SettingsModalView> modal;
};

// Checks the two pure functions behind the picker without a window. The inputs are, in order, the
// stored backend text, whether Claude is installed, whether the ChatGPT sign-in is valid and
// whether its reuse is switched on. Claude is offered when installed or already stored, so a
// stored choice stays visible after its tool has gone; ChatGPT is offered when signed in, but is
// current only with reuse on as well and no Claude backend stored.
TEST(SettingsRunWithTest, ModeAndOffersFollowTheStoredChoiceAndTheProviders)
{
    const struct {
        const char *name;
        SettingsModalView::RunWithInputs inputs;
        Mode current;
        QList<Mode> available;
    } cases[] = {
        {"nothing set up", {"opencode", false, false, false}, Mode::quorvel, {Mode::quorvel}},
        {"terminal Claude installed", {"claudecodePTY", true, false, false}, Mode::claude, {Mode::quorvel, Mode::claude}},
        {"Claude stored, tool gone", {"claudecode", false, true, false}, Mode::claude, {Mode::quorvel, Mode::claude, Mode::chatgpt}},
        {"reuse on, sign-in expired", {"opencode", false, false, true}, Mode::quorvel, {Mode::quorvel}},
        {"signed in, reuse off", {"opencode", false, true, false}, Mode::quorvel, {Mode::quorvel, Mode::chatgpt}},
        {"signed in, reuse on", {"opencode", true, true, true}, Mode::chatgpt, {Mode::quorvel, Mode::claude, Mode::chatgpt}},
        {"Claude wins over the reuse flag", {"claudecode", true, true, true}, Mode::claude, {Mode::quorvel, Mode::claude, Mode::chatgpt}},
        {"other text", {"gemini", false, false, false}, Mode::quorvel, {Mode::quorvel}},
        {"empty text", {"", true, false, false}, Mode::quorvel, {Mode::quorvel, Mode::claude}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsModalView::currentRunMode(c.inputs), c.current);
        EXPECT_EQ(SettingsModalView::availableRunModes(c.inputs), c.available);
    }
    // Raw text is matched with its case: "chatgpt" gives a mode and "ChatGPT" gives none, so a
    // display title cannot be passed in place of the raw value.
    EXPECT_EQ(SettingsModalView::runWithModeFromRaw(QStringLiteral("chatgpt")), Mode::chatgpt);
    EXPECT_EQ(SettingsModalView::runWithModeFromRaw(QStringLiteral("ChatGPT")), std::nullopt);
}

TEST_F(SettingsModalViewTest, SectionsRowsAndTheAccountAreDrawnInOrder)
{
    SettingsModalView &sheet = open();
    const QStringList titles = {"Account", "Bring Your Own Subscription", "Editor", "Chat Agent", "General", "Updates"};
    EXPECT_EQ(sheet.sectionTitles(), titles);
    EXPECT_EQ(sheet.runWithInputs().chatAgentBackendRaw, QStringLiteral("opencode")) << "an absent backend reads opencode";
    EXPECT_EQ(sheet.runWithPicker()->currentText(), QStringLiteral("Quorvel"));

    // Taken while terminal mode is off. The same picture serves later as the baseline for the
    // accent and ink comparisons after the switch is turned on, so it must be grabbed before any
    // click.
    const QImage image = sheet.grab().toImage();
    // Under the header, the platform's divider: the separator's white at 10 % over the ground.
    const QWidget *divider = sheet.findChild<QWidget *>(QStringLiteral("headerDivider"));
    ASSERT_TRUE(divider);
    const QRect line = rectIn(&sheet, divider);
    EXPECT_EQ(line.height(), 1);
    EXPECT_EQ(line.width(), sheet.width());
    const QColor on = image.pixelColor(line.center());
    // Sampled three pixels below the line, clear of the one-pixel divider. With a ground of 30,
    // the line should read 30 + 0.102 * 225, about 53, and the tolerance of 1.5 leaves room for
    // rounding in the blend.
    const QColor ground = image.pixelColor(line.center() + QPoint(0, 3));
    EXPECT_NEAR(on.red(), ground.red() + 0.102 * (255 - ground.red()), 1.5);
    EXPECT_NEAR(on.blue(), ground.blue() + 0.102 * (255 - ground.blue()), 1.5);
    // Starts below zero so that a first section at the very top would pass the strict comparison;
    // after that each section must begin lower than the one before.
    int previousTop = -1;
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QRect area = rectIn(&sheet, sheet.section(title));
        EXPECT_GT(area.top(), previousTop) << "sections stand in this order";
        previousTop = area.top();
        // Looks at a strip 24 pixels high from the section's top edge, so that ink from rows
        // further down cannot make up for a missing title.
        EXPECT_GT(inkIn(image, QRect(area.topLeft(), QSize(area.width(), 24))), 20) << "the section's title is drawn";
    }
    // "Bring Your Own Subscription" is drawn once, as its section's header, above the section
    // as the other titles are, carrying its help text.
    const QString ownTitle = QStringLiteral("Bring Your Own Subscription");
    // Labels and group boxes are both searched, since either could draw the title. A second copy
    // in the other form would raise the count above one and fail the assertion.
    QList<QWidget *> ownTitles;
    for (QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text() == ownTitle && label->isVisible())
            ownTitles.append(label);
    }
    for (QGroupBox *group : sheet.findChildren<QGroupBox *>()) {
        if (group->title() == ownTitle)
            ownTitles.append(group);
    }
    ASSERT_EQ(ownTitles.size(), 1);
    // Both comparisons are strict, so the header lies wholly between the end of the account
    // section and the start of its own section, with no shared pixel row.
    EXPECT_LT(rectIn(&sheet, ownTitles.first()).bottom(), rectIn(&sheet, sheet.section(ownTitle)).top());
    EXPECT_GT(rectIn(&sheet, ownTitles.first()).top(), rectIn(&sheet, sheet.section("Account")).bottom());
    const QString helpText = QStringLiteral("Enable your own AI subscriptions for Claude Code and ChatGPT.");
    // The help text is expected on the header's container, not on the label, so hovering the
    // symbol beside the title shows it too. The accessible description carries the same words for
    // users who cannot hover.
    EXPECT_EQ(ownTitles.first()->parentWidget()->toolTip(), helpText);
    EXPECT_EQ(ownTitles.first()->parentWidget()->accessibleDescription(), helpText);
    // The header's text is drawn small and dim, as its help symbol is, not as the white titles
    // of the other sections.
    const QRect ownTitleArea = rectIn(&sheet, ownTitles.first());
    EXPECT_GT(inkIn(image, ownTitleArea), 20);
    EXPECT_TRUE(testing::lightRowRuns(image, ownTitleArea, 200).isEmpty()) << "no white ink";
    // The title in the title 2 style (17, semibold) as in every sheet of the editor; the user's
    // name in the subheadline style (11), the address in the footnote style (10); the
    // subscriptions' header, text and symbol alike, 11 semibold in the secondary colour.
    const struct {
        QString text;
        int pixelSize;
        QFont::Weight weight;
        QColor color;
    } fonts[] = {{QStringLiteral("Settings"), 17, QFont::DemiBold, SystemColors::primaryText()},
                 {QStringLiteral("Ada Lovelace"), 11, QFont::Normal, SystemColors::primaryText()},
                 {QStringLiteral("ada@example.com"), 10, QFont::Normal, SystemColors::secondaryText()},
                 {ownTitle, 11, QFont::DemiBold, SystemColors::secondaryText()},
                 {symbolGlyph(QStringLiteral("questionmark.circle")), 11, QFont::DemiBold, SystemColors::secondaryText()}};
    for (const auto &expected : fonts) {
        SCOPED_TRACE(expected.text.toStdString());
        QLabel *found = nullptr;
        for (QLabel *label : sheet.findChildren<QLabel *>()) {
            if (label->text() == expected.text)
                found = label;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->font().pixelSize(), expected.pixelSize);
        EXPECT_EQ(found->font().weight(), expected.weight);
        EXPECT_EQ(found->palette().color(found->foregroundRole()), expected.color);
    }
    // The signed-in user: name and e-mail address drawn, and the sign-out button.
    QLabel *name = nullptr;
    for (QLabel *label : sheet.section("Account")->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Ada Lovelace"))
            name = label;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_GT(inkIn(image, rectIn(&sheet, name)), 20);
    ASSERT_NE(sheet.signOutButton(), nullptr);
    EXPECT_TRUE(sheet.signOutButton()->isVisible());
    // The update check follows whether the updater can check.
    EXPECT_EQ(sheet.checkForUpdatesButton()->isEnabled(), updater->canCheckForUpdates());
    EXPECT_TRUE(processEventsUntil([&] { return updater->canCheckForUpdates(); }));
    EXPECT_TRUE(sheet.checkForUpdatesButton()->isEnabled());
    QTest::mouseClick(sheet.checkForUpdatesButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !fake.requestsTo("/appcast.json").empty(); })) << "the updater checks its feed";
    EXPECT_TRUE(SettingsModalView::versionText().contains(QStringLiteral(" (")));

    // Terminal mode off: three rows of "Chat Agent", the terminal rows not drawn.
    EXPECT_EQ(sheet.shownRowTitles("Chat Agent"), QStringList({"Agent Sandbox", "Show Model Help Button", "Terminal Mode"}));
    QCheckBox *terminalMode = checkBox(QStringLiteral("Terminal Mode"));
    ASSERT_NE(terminalMode, nullptr);
    // A toggle row is a switch at the row's trailing edge: a faint track while off, the accent
    // colour under the knob's other side once on; its help text a footnote below it.
    auto *terminalSwitch = qobject_cast<ToggleSwitch *>(terminalMode);
    ASSERT_NE(terminalSwitch, nullptr);
    // trackRect() is in the switch's own coordinates; moving it by the switch's position in the
    // sheet lets it index pixels of the whole grab.
    const QRect track = terminalSwitch->trackRect().translated(rectIn(&sheet, terminalMode).topLeft());
    EXPECT_NEAR(track.right(), rectIn(&sheet, sheet.section("Chat Agent")).right(), 24) << "at the trailing edge";
    EXPECT_EQ(track.size(), QSize(38, 22));
    const auto accentIn = [&](const QImage &picture) {
        return testing::pixelsNear(picture, track, SystemColors::accent(), 40);
    };
    EXPECT_EQ(accentIn(image), 0) << "off: no accent";
    for (QLabel *label : sheet.section("Chat Agent")->findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("Replaces the Chat tab"))) {
            EXPECT_EQ(label->font().pixelSize(), 10) << "a help text is a footnote";
        }
    }
    // Clicks 8 pixels from the left end, far from the track at the trailing edge, so this also
    // shows that the row's text toggles the switch and not the knob alone.
    QTest::mouseClick(terminalMode, Qt::LeftButton, {}, QPoint(8, terminalMode->height() / 2));
    // The knob slides over, so the test waits for the end position before it grabs; a picture
    // taken midway could show a track that is not yet fully in the accent colour.
    ASSERT_TRUE(processEventsUntil([&] { return terminalSwitch->knobPosition() == 1.0; }));
    // The track measures 38 by 22, or 836 pixels, so more than 209 of them must be near the
    // accent. The bound stays low because the knob covers part of the track.
    EXPECT_GT(accentIn(sheet.grab().toImage()), track.width() * track.height() / 4) << "on: the accent track";
    EXPECT_EQ(sheet.shownRowTitles("Chat Agent"),
              QStringList({"Agent Sandbox", "Show Model Help Button", "Terminal Mode", "Terminal Agent", "Terminal Color Scheme"}));
    // The toggle's value is in the defaults file, as a fresh store on disk reads it.
    UserDefaults fresh(UserDefaults::standardDomain());
    EXPECT_TRUE(fresh.boolValue(kTerminalModeKey));
    const QImage after = sheet.grab().toImage();
    EXPECT_GT(rectIn(&sheet, sheet.section("Updates")).top(), rectIn(&sheet, sheet.section("General")).top());
    EXPECT_GT(inkIn(after, rectIn(&sheet, sheet.section("Chat Agent"))), inkIn(image, rectIn(&sheet, sheet.section("Chat Agent"))))
        << "the two terminal rows are drawn";
    // Switching back must hide the two terminal rows again, which leaves the three that were there
    // at the start.
    QTest::mouseClick(terminalMode, Qt::LeftButton, {}, QPoint(8, terminalMode->height() / 2));
    EXPECT_EQ(sheet.shownRowTitles("Chat Agent").size(), 3);
    StandardDefaults::remove(kTerminalModeKey);
}

TEST_F(SettingsModalViewTest, TheOpenSheetFollowsItsStoredSettingsWhoeverWritesThem)
{
    // The sheet opens with the keys absent, so it starts with three rows and "Quorvel". Every
    // later change is written from outside the sheet, and the test polls because the sheet may
    // learn of it only on a later turn of the event loop.
    SettingsModalView &sheet = open();
    ASSERT_EQ(sheet.shownRowTitles("Chat Agent").size(), 3);
    ASSERT_EQ(sheet.runWithPicker()->currentText(), QStringLiteral("Quorvel"));

    // Terminal mode switched by another writer (the chat composer does so) shows and hides the
    // terminal rows while the sheet stays open.
    FeatureFlags::UserSettings::setTerminalModeEnabled(true);
    EXPECT_TRUE(processEventsUntil([&] { return sheet.shownRowTitles("Chat Agent").size() == 5; }))
        << sheet.shownRowTitles("Chat Agent").join(u'|').toStdString();
    FeatureFlags::UserSettings::setTerminalModeEnabled(false);
    EXPECT_TRUE(processEventsUntil([&] { return sheet.shownRowTitles("Chat Agent").size() == 3; }));

    // The chat agent chosen elsewhere is the one the sheet's picker shows.
    StandardDefaults::setString(kBackendKey, QStringLiteral("claudecode"));
    EXPECT_TRUE(processEventsUntil([&] { return sheet.runWithPicker()->currentText() == QLatin1String("Claude"); }));
    // Removing the key counts as a change too: the picker has to fall back to the default and not
    // keep the last stored choice.
    StandardDefaults::remove(kBackendKey);
    EXPECT_TRUE(processEventsUntil([&] { return sheet.runWithPicker()->currentText() == QLatin1String("Quorvel"); }));
    StandardDefaults::remove(kTerminalModeKey);
}

// What a screen reader meets walking down from an element: each name it reads, in order, leaving
// out what it skips.
QStringList namesRead(QAccessibleInterface *element)
{
    if (!element || element->state().invisible)
        return {};
    QStringList names;
    if (const QString name = element->text(QAccessible::Name); !name.isEmpty())
        names.append(name);
    for (int index = 0; index < element->childCount(); ++index)
        names += namesRead(element->child(index));
    return names;
}

TEST_F(SettingsModalViewTest, AScreenReaderSkipsTheHelpSymbolAndReadsTheAccountOnce)
{
    SettingsModalView &sheet = open();
    const QStringList read = namesRead(QAccessible::queryAccessibleInterface(&sheet));
    const struct {
        const char *name;
        QString text;
        qsizetype times;
    } cases[] = {
        {"the header's help symbol only decorates it", symbolGlyph(QStringLiteral("questionmark.circle")), 0},
        {"the status icons say their state", QStringLiteral("ChatGPT subscription not connected"), 1},
        {"the signed-in user is one element", QStringLiteral("Ada Lovelace, ada@example.com"), 1},
        {"whose name is not read again alone", QStringLiteral("Ada Lovelace"), 0},
        {"nor its address", QStringLiteral("ada@example.com"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The list's count() compares whole strings, so the combined name and address does not
        // count as a reading of the name alone. A zero therefore means that no element carries
        // exactly that text.
        EXPECT_EQ(read.count(c.text), c.times) << read.join(u'|').toStdString();
    }
}

// Covers what the sheet shows from its first moment, in contrast to changes made while it is open.
// Each case has its own auth manager, and the sheet must be destroyed inside the loop because that
// manager ends with the iteration.
TEST_F(SettingsModalViewTest, TheAccountAndTheTerminalRowsAsStoredWhenTheSheetOpens)
{
    const struct {
        const char *name;
        std::optional<QString> email; // none: nobody signed in
        std::optional<QString> fullName;
        QStringList accountTexts; // the Account section's texts, top to bottom
        bool terminalModeStored;
        int chatAgentRows;
    } cases[] = {
        {"a named user", "ada@example.com", "Ada Lovelace", {"Ada Lovelace", "ada@example.com"}, false, 3},
        {"a user without a name: the address twice", "grace@example.com", std::nullopt,
         {"grace@example.com", "grace@example.com"}, true, 5},
        {"nobody signed in", std::nullopt, std::nullopt, {"Not signed in"}, true, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandardDefaults::setBool(kTerminalModeKey, c.terminalModeStored);
        auto held = std::make_shared<HeldSignOutClient>();
        if (c.email) {
            held->session = makeSession(kAdaId, QStringLiteral("access"), QStringLiteral("refresh"), 4102444800, *c.email);
            // Any name that makeSession() may have put in is cleared first, so the second case
            // really has none; the sheet then shows the address in the name's place as well.
            held->session->user.userMetadata.remove(QStringLiteral("full_name"));
            if (c.fullName)
                held->session->user.userMetadata.insert(QStringLiteral("full_name"), *c.fullName);
        }
        AuthManager::Settings settings;
        settings.authClient = held;
        // The index of the case, from &c - cases, goes into the store's name, giving
        // settings-account-0 to settings-account-2. A user saved by one case's manager is thus not
        // found by the next one.
        settings.userDefaults = std::make_shared<UserDefaults>(QStringLiteral("settings-account-%1").arg(int(&c - cases)), scratch.path());
        settings.userKey = QStringLiteral("quorvel.editor.user");
        settings.backendBaseURL = fake.baseURL();
        settings.recordStep = [](auto, const auto &, const auto &) {};
        AuthManager manager(settings);
        // With no session to check, the manager is left as constructed, which the assertion below
        // expects to be signed out.
        if (c.email)
            runTask(manager.checkExistingSession(false));
        ASSERT_EQ(manager.isAuthenticated(), c.email.has_value());

        SettingsModalView &sheet = open(&manager);
        QList<QLabel *> labels;
        for (QLabel *label : sheet.section("Account")->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                labels.append(label);
        }
        // findChildren() returns labels in the order of the object tree, not of the screen, so
        // they are sorted by their global height before they are compared with the expected
        // top-to-bottom list.
        std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        QStringList texts;
        for (QLabel *label : labels)
            texts.append(label->text());
        EXPECT_EQ(texts, c.accountTexts) << texts.join(u'|').toStdString();
        // A missing button and a hidden one are both accepted for a signed-out user; a signed-in
        // user needs one that exists and is visible.
        EXPECT_EQ(sheet.signOutButton() != nullptr && sheet.signOutButton()->isVisible(), c.email.has_value());
        EXPECT_EQ(sheet.shownRowTitles("Chat Agent").size(), c.chatAgentRows) << "terminal rows as stored before opening";

        // Escape closes the sheet as "Done" does.
        QSignalSpy dismissed(&sheet, &SettingsModalView::dismissed);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_FALSE(sheet.isVisible());
        // Destroys the sheet while the local manager it points to is still alive; the manager goes
        // out of scope right after this.
        modal.reset();
    }
    StandardDefaults::remove(kTerminalModeKey);
}

// Each case stores a starting state, opens a sheet on it and picks a mode. An accepted choice
// updates the defaults, writes the snapshot file and announces itself once, even if the mode was
// already current; a refused one leaves the backend and the picker as they were. Choosing Claude
// keeps a stored "claudecodePTY" instead of replacing it, but switches the reuse flag off.
TEST_F(SettingsModalViewTest, ChoosingAModeStoresItAndAnnouncesIt)
{
    const struct {
        const char *name;
        std::optional<QString> storedBackend;
        bool installed;
        bool signedIn;
        bool reuse;
        Mode chosen;
        QString backendAfter;
        bool reuseAfter;
        int announcements;
        QString picker; // what the picker shows afterwards
    } cases[] = {
        {"Claude keeps the terminal backend", QStringLiteral("claudecodePTY"), true, false, true, Mode::claude, "claudecodePTY", false, 1, "Claude"},
        {"Quorvel from Claude", QStringLiteral("claudecodePTY"), true, false, false, Mode::quorvel, "opencode", false, 1, "Quorvel"},
        {"ChatGPT when signed in", std::nullopt, false, true, false, Mode::chatgpt, "opencode", true, 1, "ChatGPT"},
        {"the same mode again", QStringLiteral("opencode"), false, true, true, Mode::chatgpt, "opencode", true, 1, "ChatGPT"},
        {"Claude refused while not installed", QStringLiteral("opencode"), false, false, false, Mode::claude, "opencode", false, 0, "Quorvel"},
        {"ChatGPT refused while signed out", QStringLiteral("claudecode"), true, false, false, Mode::chatgpt, "claudecode", false, 0, "Claude"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeSetting(kBackendKey, c.storedBackend);
        StandardDefaults::setBool(kReuseKey, c.reuse);
        writeChatGPTCredential(c.signedIn);
        // The coordinator needs a path to count the tool as installed; /bin/true serves as one,
        // since choosing a mode is not meant to run anything.
        claudePath = c.installed ? std::optional<QString>(QStringLiteral("/bin/true")) : std::nullopt;
        removeSnapshotFile();
        // Cleared before each case, so that a snapshot found afterwards must come from this case,
        // and its absence proves that a refused choice wrote nothing.
        QFile::remove(FeatureFlags::Developer::agentSettingsSnapshotPath());
        SettingsModalView &sheet = open();
        int announced = 0;
        // Registered after the sheet has opened and removed right after the choice, so the count
        // covers setRunMode() alone. No events are processed in between, so the announcement has
        // to come from within the call itself. The lambda refers to a local of this iteration,
        // which is another reason to remove it here.
        const auto token = NotificationCenter::defaultCenter().addObserver(
            FeatureFlags::Developer::chatAgentBackendDidChange, [&](const QString &, const QVariantMap &) { ++announced; });
        sheet.setRunMode(c.chosen);
        NotificationCenter::defaultCenter().removeObserver(token);
        // An absent key and a stored "opencode" mean the same backend, so they are folded
        // together; the case that starts with nothing stored passes either way.
        EXPECT_EQ(StandardDefaults::stringValue(kBackendKey).value_or("opencode"), c.backendAfter);
        EXPECT_EQ(announced, c.announcements);
        EXPECT_EQ(sheet.runWithPicker()->currentText(), c.picker);
        if (c.announcements) {
            EXPECT_EQ(StandardDefaults::boolValue(kReuseKey), c.reuseAfter);
            QFile snapshot(FeatureFlags::Developer::agentSettingsSnapshotPath());
            ASSERT_TRUE(snapshot.open(QIODevice::ReadOnly));
            const auto json = nlohmann::json::parse(snapshot.readAll().toStdString());
            // The snapshot must agree with the defaults; a file written before the flag was
            // updated would still hold the old value and fail here.
            EXPECT_EQ(json.at("reuseGlobalOpenCodeOpenAIAuth").get<bool>(), c.reuseAfter);
        } else {
            EXPECT_FALSE(QFile::exists(FeatureFlags::Developer::agentSettingsSnapshotPath())) << "a refused choice writes nothing";
        }
        modal.reset();
    }
    StandardDefaults::remove(kBackendKey);
    StandardDefaults::remove(kReuseKey);
}

// A failed sign-out closes the sheet all the same; the auth manager keeps the user and its
// error, and the next sheet shows the same user.
TEST_F(SettingsModalViewTest, AFailedSignOutClosesTheSheetAndTheNextShowsTheSameUser)
{
    SettingsModalView &sheet = open();
    QSignalSpy dismissed(&sheet, &SettingsModalView::dismissed);
    // Makes the fake service answer the logout with a server error. Its "msg" text is what must
    // turn up after "Failed to sign out: " in the manager's error.
    fake.script("/auth/v1/logout", 500, R"({"code":500,"msg":"Database error"})");
    QTest::mouseClick(sheet.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return dismissed.count() == 1; }));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(auth->isAuthenticated());
    EXPECT_EQ(auth->error(), QStringLiteral("Failed to sign out: Database error"));

    // This replaces the fixture's sheet, so the first reference and the object its spy watched are
    // gone from here on; a new spy is made for the second sheet below.
    SettingsModalView &again = open();
    QStringList shown;
    for (QLabel *label : again.section("Account")->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Ada Lovelace"))) << shown.join(u'|').toStdString();
    ASSERT_NE(again.signOutButton(), nullptr);
    EXPECT_TRUE(again.signOutButton()->isVisible());

    // With the script gone the fake answers the logout normally, so the same button now really
    // signs the user out. This shows that the earlier failure left the manager able to try again.
    fake.clearScript("/auth/v1/logout");
    QSignalSpy closed(&again, &SettingsModalView::dismissed);
    QTest::mouseClick(again.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(auth->isAuthenticated());
    EXPECT_FALSE(again.isVisible());
}

// The sign-in belongs to the coordinator, so destroying the sheet must leave the tool running, and
// a later sheet must find it in progress and be able to cancel it. The "hang" mode set in SetUp
// keeps the tool alive for as long as the test needs.
TEST_F(SettingsModalViewTest, ASignInOutlivesTheSheetAndTheNextSheetShowsAndCancelsIt)
{
    SettingsModalView &sheet = open();
    QTest::mouseClick(sheet.chatGPTAuthenticateButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return openCode->authProcessId() > 0; }));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.chatGPTCancelButton()->isVisible(); }));
    // The process id doubles as the group id, which holds when the tool is started as the leader
    // of its own group. The id is kept here because it is needed after the coordinator has ended
    // the process.
    const pid_t group = pid_t(openCode->authProcessId());

    modal.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(openCode->isAuthenticating()) << "closing the sheet ended the sign-in";
    // Signal 0 to a negative id delivers nothing and just checks whether the group exists; a
    // result of 0 means that at least one process of it is still there.
    EXPECT_EQ(::kill(-group, 0), 0) << "the sign-in tool's group is gone";

    SettingsModalView &again = open();
    EXPECT_FALSE(again.chatGPTAuthenticateButton()->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return again.chatGPTCancelButton()->isVisible(); }));
    QTest::mouseClick(again.chatGPTCancelButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !openCode->isAuthenticating(); }));
    EXPECT_EQ(openCode->statusMessage(), QStringLiteral("OpenCode sign-in canceled."));
    // ESRCH is asked for by name because kill() can also fail with EPERM, which would mean that
    // the group still exists. The check is polled, since an ended process stays in its group until
    // it has been reaped.
    EXPECT_TRUE(processEventsUntil([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; })) << "the tool's group is gone";
}

TEST_F(SettingsModalViewTest, TheRunWithRowFollowsABackendSwapAndCancelEndsTheSignIn)
{
    SettingsModalView &sheet = open();
    // Reports whether the progress text is on screen. The label may exist while hidden, or not
    // exist at all; both count as not shown.
    auto switchingShown = [&] {
        for (QLabel *label : sheet.findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("Switching chat backend…"))
                return label->isVisible();
        }
        return false;
    };
    QLabel *runWith = nullptr;
    for (QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Run with"))
            runWith = label;
    }
    ASSERT_NE(runWith, nullptr);
    // The row at rest. The dimmed state is measured against this picture, and after the swap the
    // row must return to it pixel for pixel.
    const QImage still = sheet.grab().toImage();
    const QRect picker = rectIn(&sheet, sheet.runWithPicker());
    const QRect label = rectIn(&sheet, runWith);
    const struct {
        bool swapping;
        // The order matters: the swap is switched on first and then off, so the second pass checks
        // that the row recovers from the first.
        bool enabled;
    } states[] = {{true, false}, {false, true}};
    for (const auto &state : states) {
        SCOPED_TRACE(state.swapping);
        swap.setSwapping(state.swapping);
        // The row laid out again: its layout's requests, and what they post, have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(runEventsPostedSoFar());
        const QImage now = sheet.grab().toImage();
        EXPECT_EQ(sheet.runWithPicker()->isEnabled(), state.enabled);
        EXPECT_EQ(switchingShown(), state.swapping) << "progress and its text while switching";
        if (state.swapping) {
            // The picker's place is measured again because the added progress can shift it. Its
            // size must not change, or the two amounts of ink would not be comparable.
            const QRect moved = rectIn(&sheet, sheet.runWithPicker()); // the progress stands after it
            ASSERT_EQ(moved.size(), picker.size());
            EXPECT_LT(inkIn(now, moved), inkIn(still, picker) * 0.8) << "the picker dimmed";
            EXPECT_LT(inkIn(now, label), inkIn(still, label)) << "\"Run with\" in the secondary colour";
            // The spinner and "Switching chat backend…" follow the picker, each 8 after the one before.
            QLabel *switching = nullptr;
            for (QLabel *candidate : sheet.findChildren<QLabel *>())
                if (candidate->text() == QStringLiteral("Switching chat backend…"))
                    switching = candidate;
            ASSERT_TRUE(switching);
            QWidget *spinner = nullptr;
            for (SpinnerView *candidate : switching->parentWidget()->findChildren<SpinnerView *>())
                spinner = candidate;
            ASSERT_TRUE(spinner);
            // QRect::right() is the last pixel inside, hence the + 1. A spinner that starts at 100
            // and is 16 wide has its right edge at 115, and text starting at 124 gives 124 - 116 =
            // 8.
            EXPECT_EQ(rectIn(&sheet, spinner).left() - (moved.right() + 1), 8);
            EXPECT_EQ(rectIn(&sheet, switching).left() - (rectIn(&sheet, spinner).right() + 1), 8);
        } else {
            // Uses the rectangles from before the swap, so this fails if the colours do not come
            // back and also if the row has not moved back to its old place.
            EXPECT_EQ(now.copy(picker), still.copy(picker));
            EXPECT_EQ(now.copy(label), still.copy(label));
        }
    }

    // Cancelling a sign-in: the button comes back and the line says so.
    QTest::mouseClick(sheet.chatGPTAuthenticateButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sheet.chatGPTCancelButton()->isVisible(); }));
    EXPECT_FALSE(sheet.chatGPTAuthenticateButton()->isEnabled());
    // The progress between the button and "Cancel" is the small round spinner, turning.
    QWidget *spinner = nullptr;
    for (SpinnerView *candidate : sheet.findChildren<SpinnerView *>()) {
        // The sheet holds more than one spinner, and the one of the backend swap is hidden again
        // by now, so visibility picks out the one that belongs to the sign-in.
        if (candidate->isVisible())
            spinner = candidate;
    }
    ASSERT_NE(spinner, nullptr);
    const QRect spun = rectIn(&sheet, spinner);
    EXPECT_EQ(spun.size(), QSize(16, 16));
    EXPECT_GT(spun.left(), rectIn(&sheet, sheet.chatGPTAuthenticateButton()).right());
    EXPECT_LT(spun.right(), rectIn(&sheet, sheet.chatGPTCancelButton()).left());
    // One frame is kept and new grabs are compared with it until they differ; the ink check before
    // that makes sure the frame is not blank.
    const QImage first = sheet.grab().toImage().copy(spun);
    EXPECT_GT(testing::inkIn(first, first.rect(), SettingsModalView::backgroundColor()), 10);
    EXPECT_TRUE(processEventsUntil([&] { return sheet.grab().toImage().copy(spun) != first; })) << "it turns";
    QTest::mouseClick(sheet.chatGPTCancelButton(), Qt::LeftButton);
    // Compares the whole list, so the cancellation must be the single message shown; a leftover
    // progress line beside it would fail.
    EXPECT_TRUE(processEventsUntil([&] {
        return sheet.providerMessages() == QStringList{QStringLiteral("OpenCode sign-in canceled.")};
    })) << sheet.providerMessages().join(u'|').toStdString();
    EXPECT_TRUE(sheet.chatGPTAuthenticateButton()->isEnabled());
    EXPECT_FALSE(sheet.chatGPTCancelButton()->isVisible());
}

TEST_F(SettingsModalViewTest, ASignInFailureShowsItsCategorysMessage)
{
    // Without "--verbose-user-errors" the category's message; with it, the coordinator's own text.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        QStringList arguments{QStringLiteral("quorvel")};
        if (verbose)
            arguments.append(QStringLiteral("--verbose-user-errors"));
        // Lives until the end of the iteration, so the launch arguments are in force while the
        // sheet is built and while the failure is shown.
        const LaunchEnvironment::ScopedOverride launch(arguments, std::nullopt);
        // Replaces the coordinator while no sheet exists, because a sheet keeps a raw pointer to
        // the one it was given. The reset at the end of the loop keeps this true for the second
        // pass.
        openCode = std::make_unique<OpenCodeAuthCoordinator>(openCodeServices(QStringLiteral("fail")));
        SettingsModalView &sheet = open();
        QTest::mouseClick(sheet.chatGPTAuthenticateButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !openCode->isAuthenticating() && openCode->errorMessage(); }));
        const QString raw = *openCode->errorMessage();
        // The coordinator's own text has to differ from the general message; if they were equal,
        // the plain and verbose cases could not be told apart.
        ASSERT_NE(raw, QStringLiteral("OpenCode sign-in failed. Please retry from Settings."));
        // The sheet redraws a turn after the coordinator changes; until then it may still show the start.
        const QStringList failure{verbose ? raw : QStringLiteral("OpenCode sign-in failed. Please retry from Settings.")};
        EXPECT_TRUE(processEventsUntil([&] { return sheet.providerMessages() == failure; }))
            << sheet.providerMessages().join(u'|').toStdString();
        EXPECT_TRUE(sheet.chatGPTAuthenticateButton()->isEnabled());
        EXPECT_FALSE(sheet.chatGPTCancelButton()->isVisible());
        modal.reset();
    }
}

TEST_F(SettingsModalViewTest, AnInstallOutlivesTheSheetAndTheNextSheetShowsIt)
{
    // The install runs a real login shell that would sleep for half a minute. The shell is named
    // here: a build machine may have no SHELL, and the default login shell need not be installed.
    const quorvel::testing::ScopedEnvironment shell("SHELL", QByteArray("/bin/bash"));
    // The shell's sleep writes its process id, so the test sees whether it still runs.
    const QString pidFile = scratch.filePath("install-sleep.pid");
    ClaudeCodeAuthCoordinator::Installer sleepy;
    sleepy.locateClaudeBinary = [] { return std::optional<QString>(); };
    sleepy.install = [pidFile](const ClaudeCodeInstaller::Progress &progress, const CancellationToken &cancellation) {
        // The first echo becomes the status message the test waits for. The sleep runs in the
        // background so that $! can give its process id, and wait keeps the shell alive until the
        // sleep ends, so the install stays in progress.
        ClaudeCodeInstaller::runInLoginShell(QStringLiteral("echo started; sleep 30 & echo $! > '%1'; wait").arg(pidFile), progress,
                                             900, cancellation);
        return ClaudeCodeInstaller::InstallResult{QStringLiteral("/bin/true"), ClaudeCodeInstaller::InstallRoute::systemNpm};
    };
    // Swapped in before open(), for the sheet takes the pointer as it is at that moment.
    claude = std::make_unique<ClaudeCodeAuthCoordinator>(sleepy);
    SettingsModalView &sheet = open();
    ASSERT_TRUE(sheet.installClaudeCodeButton()->isVisible());
    QTest::mouseClick(sheet.installClaudeCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return claude->statusMessage() == QStringLiteral("started"); }));
    pid_t sleeper = 0;
    // The shell creates the file before echo writes to it, so it can be read while empty. Empty
    // text converts to 0, which is not above zero, and the poll goes on until a real id is there.
    ASSERT_TRUE(processEventsUntil([&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) && (sleeper = pid_t(file.readAll().trimmed().toLongLong())) > 0;
    }));
    // Running, not ended: a process that has ended shows as a zombie until it is reaped.
    const auto running = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state letter stands two characters after the parenthesis that closes the command
        // name. In "4242 (sleep) S 1" that parenthesis is at index 11 and the S at 13. The search
        // runs from the end because a command name may itself contain a parenthesis.
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
    };
    ASSERT_TRUE(running(sleeper));

    modal.reset();
    QCoreApplication::processEvents();
    // Checks the process as well as the coordinator's flag, since the flag alone would not show
    // that the shell's child had been killed.
    EXPECT_TRUE(running(sleeper)) << "closing the sheet ended the install";
    EXPECT_TRUE(claude->isInstalling());
    SettingsModalView &again = open();
    EXPECT_FALSE(again.installClaudeCodeButton()->isEnabled());
    // The new sheet must take over the message of the running install, although that message
    // arrived before this sheet existed.
    EXPECT_TRUE(again.providerMessages().contains(QStringLiteral("started")));

    // The shell's half minute is not waited for.
    claude->cancelInstall();
    // The limit of twenty seconds is shorter than the thirty-second sleep, so the install has to
    // end through the cancellation and not by the sleep running out.
    EXPECT_TRUE(processEventsUntil([&] { return !claude->isInstalling(); }, std::chrono::seconds(20)));
}

// Checks that the auth manager finishes a sign-out whose sheet was destroyed halfway, and that the
// dead sheet is not touched when the task resumes. The manager is local and ends before TearDown,
// so the sheet must be reset within the test.
TEST_F(SettingsModalViewTest, ASignOutOutlivesTheSheetThatStartedIt)
{
    auto held = std::make_shared<HeldSignOutClient>();
    held->session = makeSession(kAdaId, QStringLiteral("access"), QStringLiteral("refresh"), 4102444800);
    AuthManager::Settings settings;
    settings.authClient = held;
    settings.userDefaults = defaults;
    settings.userKey = QStringLiteral("quorvel.editor.user");
    settings.backendBaseURL = fake.baseURL();
    settings.recordStep = [](auto, const auto &, const auto &) {};
    AuthManager heldAuth(settings);
    runTask(heldAuth.checkExistingSession(false));
    ASSERT_TRUE(heldAuth.isAuthenticated());

    SettingsModalView &sheet = open(&heldAuth);
    int dismissals = 0;
    QObject::connect(&sheet, &SettingsModalView::dismissed, [&] { ++dismissals; });
    // A QPointer turns null when its object is destroyed, which lets the test confirm that the
    // sheet is really gone before the sign-out is released.
    QPointer<SettingsModalView> watched(&sheet);
    QTest::mouseClick(sheet.signOutButton(), Qt::LeftButton);
    // The sheet may go only after the sign-out has reached the service; destroyed earlier, it
    // would not leave a suspended task behind, and that is the case under test.
    ASSERT_TRUE(processEventsUntil([&] { return held->signOutStarted; }));
    modal.reset(); // the sheet goes while the sign-out waits on the service
    EXPECT_TRUE(watched.isNull());

    // Lets the suspended sign-out run on: the client drops its session and the manager can then
    // mark the user as signed out.
    held->release.resume();
    EXPECT_TRUE(processEventsUntil([&] { return !heldAuth.isAuthenticated(); })) << "the sign-out completes in the auth manager";
    // A few extra turns let late or queued work come through before the count is read; a single
    // turn could miss something posted by the turn before.
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 0) << "nothing of the sheet runs after it went";
}

} // namespace
} // namespace quorvel
