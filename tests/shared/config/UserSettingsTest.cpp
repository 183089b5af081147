/*
 * Checks the stored user settings: their defaults, how values of another kind are read, launch
 * flags that override the store, and the rows a settings screen builds from the registry. The
 * getters look at the store when called, so a write through a setter, through StandardDefaults or
 * through another UserDefaults handle shows at the next read. Rows differ: they hold a copy until
 * told to appear again. The fixture clears the keys before and after a test because the store is a
 * file that outlives it.
 */
#include "platform/defaults/UserDefaults.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "tests/shared/config/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::FeatureFlags::UserSettings;

namespace {

// The ids in the registry carry the same prefix, which is why the registry test cuts it off before
// comparing names.
QString key(const QString &name)
{
    return "FeatureFlags.UserSettings." + name;
}

// clear() removes these keys and no others, so a setting written by a test has to be listed here
// or its value reaches later tests.
const QStringList kSettingNames = {"openCodeExternalDirectoryAccess", "magneticTimelineEnabled",
                                   "playheadSnappingEnabled", "soundFeedbackEnabled", "glassCanvasBackground",
                                   "showChatModelHelpButton", "terminalModeEnabled", "terminalModeAgent",
                                   "terminalColorScheme", "showSkillsModalHelp", "memoryUsage"};

// Every test starts from an empty domain and no launch flags.
class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const QString &name : kSettingNames)
            StandardDefaults::remove(key(name));
    }
    // Keeps the arguments at the bare program name for the whole test. A test may put another
    // override on top, as the playhead snapping one does.
    LaunchEnvironment::ScopedOverride launch{{"Quorvel"}};
};

} // namespace

TEST_F(UserSettingsTest, EmptyDomainReadsTheDefaults)
{
    EXPECT_TRUE(magneticTimelineEnabled());
    EXPECT_TRUE(playheadSnappingEnabled());
    EXPECT_TRUE(soundFeedbackEnabled());
    EXPECT_TRUE(glassCanvasBackground());
    EXPECT_TRUE(showChatModelHelpButton());
    EXPECT_TRUE(showSkillsModalHelp());
    EXPECT_FALSE(terminalModeEnabled());
    EXPECT_EQ(openCodeExternalDirectoryAccess(), OpenCodeExternalDirectoryAccess::deny);
    EXPECT_EQ(terminalModeAgent(), TerminalModeAgent::claude);
    EXPECT_EQ(terminalColorScheme(), TerminalColorScheme::quorvelDark);
    EXPECT_EQ(memoryUsage(), MemoryUsage::max);
}

// A getter whose default is true has to tell a missing key from a stored false: the stored false
// is returned as it is, and removing the key brings true back.
TEST_F(UserSettingsTest, BoolDefaultingToTrueKeepsAStoredFalse)
{
    StandardDefaults::setBool(key("soundFeedbackEnabled"), false);
    EXPECT_FALSE(soundFeedbackEnabled());
    StandardDefaults::remove(key("soundFeedbackEnabled"));
    EXPECT_TRUE(soundFeedbackEnabled());
    // A value of another kind is read with the store's boolean reading, not as missing.
    StandardDefaults::setString(key("glassCanvasBackground"), "NO");
    EXPECT_FALSE(glassCanvasBackground());
    StandardDefaults::setString(key("glassCanvasBackground"), "YES");
    EXPECT_TRUE(glassCanvasBackground());
    // A stored number is read by whether it is zero, fractions included: 0 gives false and 2.5
    // gives true.
    UserDefaults::standard()->set(key("glassCanvasBackground"), 0);
    EXPECT_FALSE(glassCanvasBackground());
    UserDefaults::standard()->set(key("glassCanvasBackground"), 2.5);
    EXPECT_TRUE(glassCanvasBackground());
    // Terminal mode has no true default: a missing key and a stored text "no" both read false.
    EXPECT_FALSE(terminalModeEnabled());
    StandardDefaults::setString(key("terminalModeEnabled"), "no");
    EXPECT_FALSE(terminalModeEnabled());
    UserDefaults::standard()->set(key("terminalModeEnabled"), 1);
    EXPECT_TRUE(terminalModeEnabled());
}

TEST_F(UserSettingsTest, ValuesPersistInTheStandardDomainFile)
{
    setTerminalColorScheme(TerminalColorScheme::dracula);
    setMagneticTimelineEnabled(false);
    // Another handle on the same domain (as another process would open it) sees both values.
    UserDefaults other(UserDefaults::standardDomain());
    // A choice is stored as its raw text and a switch as a JSON boolean, not as text or a number.
    EXPECT_EQ(other.string(key("terminalColorScheme")), QString("dracula"));
    EXPECT_EQ(other.object(key("magneticTimelineEnabled")), nlohmann::json(false));
    // A value of another kind under a choice key: a number reads as its text, which matches nothing.
    other.set(key("terminalColorScheme"), 7);
    // This also shows that a write through the other handle reaches the getter, which would
    // otherwise still return dracula.
    EXPECT_EQ(terminalColorScheme(), TerminalColorScheme::quorvelDark);
}

// Each text is stored under both keys, so a row tests it against two sets of choices at once.
// Anything but an exact match falls back to the default: "Allow" with a capital reads as deny, and
// " dark" with a leading space reads as quorvelDark.
TEST_F(UserSettingsTest, ChoicesMatchRawTextsExactly)
{
    struct Case { QString stored; OpenCodeExternalDirectoryAccess access; TerminalColorScheme scheme; };
    const Case cases[] = {
        {"allow", OpenCodeExternalDirectoryAccess::allow, TerminalColorScheme::quorvelDark},
        {"Allow", OpenCodeExternalDirectoryAccess::deny, TerminalColorScheme::quorvelDark},
        {"dracula", OpenCodeExternalDirectoryAccess::deny, TerminalColorScheme::dracula},
        {" dark", OpenCodeExternalDirectoryAccess::deny, TerminalColorScheme::quorvelDark},
        {"", OpenCodeExternalDirectoryAccess::deny, TerminalColorScheme::quorvelDark},
    };
    for (const Case &c : cases) {
        StandardDefaults::setString(key("openCodeExternalDirectoryAccess"), c.stored);
        StandardDefaults::setString(key("terminalColorScheme"), c.stored);
        EXPECT_EQ(openCodeExternalDirectoryAccess(), c.access) << c.stored.toStdString();
        EXPECT_EQ(terminalColorScheme(), c.scheme) << c.stored.toStdString();
    }
    StandardDefaults::setString(key("terminalModeAgent"), "shell");
    EXPECT_EQ(terminalModeAgent(), TerminalModeAgent::shell);
}

TEST_F(UserSettingsTest, MemoryUsageStoresButAlwaysReadsMax)
{
    setMemoryUsage(MemoryUsage::low);
    // Read from the store directly, since the getter cannot show that the write took place.
    EXPECT_EQ(StandardDefaults::stringValue(key("memoryUsage")), QString("low"));
    EXPECT_EQ(memoryUsage(), MemoryUsage::max);
}

// The flags are looked at before the store, and enabling beats disabling when both are given: the
// second row stores false and still reads true. Without a flag the stored value counts, and
// without a stored value the default, true.
TEST_F(UserSettingsTest, PlayheadSnappingFlagsWinOverTheStore)
{
    struct Case { QStringList flags; std::optional<bool> stored; bool expected; };
    const Case cases[] = {
        {{"--disable-playhead-snapping"}, true, false},
        {{"--disable-playhead-snapping", "--enable-playhead-snapping"}, false, true},
        {{"--enable-playhead-snapping"}, false, true},
        {{}, false, false},
        {{}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        // Ends with each pass of the loop, which puts the fixture's bare arguments back before the
        // next row.
        LaunchEnvironment::ScopedOverride scope(QStringList{"Quorvel"} + c.flags);
        if (c.stored)
            StandardDefaults::setBool(key("playheadSnappingEnabled"), *c.stored);
        else
            StandardDefaults::remove(key("playheadSnappingEnabled"));
        EXPECT_EQ(playheadSnappingEnabled(), c.expected) << c.flags.join(' ').toStdString();
    }
}

TEST_F(UserSettingsTest, RegistryOrderSectionsAndOptions)
{
    const Definitions all = definitions();
    QStringList ids;
    for (const auto &definition : all)
        ids << definition->id().mid(QString("FeatureFlags.UserSettings.").size());
    // memoryUsage and showSkillsModalHelp have keys and getters but no definition, so neither gets
    // a row. The order matters to the tests as well, as they pick definitions by position.
    EXPECT_EQ(ids, QStringList({"openCodeExternalDirectoryAccess", "magneticTimelineEnabled", "playheadSnappingEnabled",
                                "soundFeedbackEnabled", "glassCanvasBackground", "showChatModelHelpButton",
                                "terminalModeEnabled", "terminalModeAgent", "terminalColorScheme"}));

    const auto sections = allSettings();
    ASSERT_EQ(sections.size(), 3);
    const auto titles = [&](const QString &section) {
        QStringList result;
        for (const auto &definition : sections.value(section))
            result << definition->title();
        return result;
    };
    EXPECT_EQ(titles("Chat Agent"), QStringList({"Agent Sandbox", "Show Model Help Button", "Terminal Mode",
                                                 "Terminal Agent", "Terminal Color Scheme"}));
    EXPECT_EQ(titles("Editor"),
              QStringList({"Enable Magnetic Timeline", "Enable Playhead Snapping", "Glass Canvas Background"}));
    EXPECT_EQ(titles("General"), QStringList({"Sound Effects"}));
    // Inside a section the registry order is kept. The sections come from a hash, which has no
    // order, so their sequence on screen has to be worked out separately.
    EXPECT_EQ(settingsScreenSectionOrder(sections), QStringList({"Editor", "Chat Agent", "General"}));

    // Counting from 0 in the order checked above, 7 is the terminal agent, 0 the external
    // directory access and 8 the terminal color scheme.
    auto agentRow = all.at(7)->makeRow();
    auto *picker = dynamic_cast<PickerRowView *>(agentRow.get());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->optionLabels(), QStringList({"Claude Code", "Codex"}));
    auto accessRow = all.at(0)->makeRow();
    EXPECT_EQ(dynamic_cast<PickerRowView *>(accessRow.get())->optionLabels(),
              QStringList({"Workspace Only", "Full Access ⚠️"}));
    EXPECT_TRUE(all.at(8)->helpText().startsWith("Color theme for the embedded terminal."));
}

TEST_F(UserSettingsTest, RowsCopyTheStoreAndWriteAtOnce)
{
    auto row = definitions().at(3)->makeRow(); // Sound Effects
    auto *toggleRow = dynamic_cast<ToggleSettingRowView *>(row.get());
    ASSERT_NE(toggleRow, nullptr);
    EXPECT_TRUE(toggleRow->isEnabled());
    toggleRow->setIsEnabled(false);
    EXPECT_FALSE(soundFeedbackEnabled());
    toggleRow->setIsEnabled(true);
    EXPECT_TRUE(soundFeedbackEnabled());
    // The store changes without the row being told, so the row goes on showing true until appear()
    // copies the store again.
    setSoundFeedbackEnabled(false);
    EXPECT_TRUE(toggleRow->isEnabled());
    toggleRow->appear();
    EXPECT_FALSE(toggleRow->isEnabled());

    // A stored shell agent is shown although the picker does not offer it.
    setTerminalModeAgent(TerminalModeAgent::shell);
    auto agentRow = definitions().at(7)->makeRow();
    auto *picker = dynamic_cast<PickerSettingRowView<TerminalModeAgent> *>(agentRow.get());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selection(), TerminalModeAgent::shell);
    // -1 says that none of the offered options is the current selection. Building the row must not
    // replace the stored value with an option it does offer.
    EXPECT_EQ(picker->selectedIndex(), -1);
    // Option 1 is "Codex" in the list "Claude Code", "Codex"; what reaches the store is the raw
    // text "codex", not the label.
    picker->selectIndex(1);
    EXPECT_EQ(StandardDefaults::stringValue(key("terminalModeAgent")), QString("codex"));
}

// Needs no fixture: terminal mode is passed in as the second argument and the sections are made up
// here, so nothing has to be stored.
TEST(UserSettingsScreen, TerminalRowsFollowTerminalMode)
{
    const QString agent = key("terminalModeAgent");
    const QString scheme = key("terminalColorScheme");
    EXPECT_FALSE(settingsScreenShowsRow(agent, false));
    EXPECT_FALSE(settingsScreenShowsRow(scheme, false));
    EXPECT_TRUE(settingsScreenShowsRow(agent, true));
    // The switch for terminal mode has to stay visible while the mode is off, or the screen would
    // offer no way to turn it on.
    EXPECT_TRUE(settingsScreenShowsRow(key("terminalModeEnabled"), false));

    // Editor and Performance have fixed places, and known sections that are absent are passed
    // over. Names without a place follow in alphabetical order, so Alpha comes before Zeta but
    // after Performance.
    QHash<QString, Definitions> sections{{"Zeta", {}}, {"Performance", {}}, {"Alpha", {}}, {"Editor", {}}};
    EXPECT_EQ(settingsScreenSectionOrder(sections), QStringList({"Editor", "Performance", "Alpha", "Zeta"}));
}
