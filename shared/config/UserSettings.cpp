/*
 * Keeps the user's preferences in StandardDefaults and describes most of them to a settings
 * screen. Each definition ties a defaults key, used as its id, to a getter and a setter; makeRow()
 * hands those two functions to a row, which holds its own copy of the value. A change runs from
 * the row through the setter into the store, while a read goes through the getter, where missing
 * or unreadable values are replaced by defaults. The layout functions at the end work on the same
 * section names and ids, so both must stay in step with the registry.
 */
#include "shared/config/UserSettings.h"

#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"

namespace quorvel::FeatureFlags::UserSettings {

namespace {

// Builds the full defaults key, so "memoryUsage" becomes "FeatureFlags.UserSettings.memoryUsage".
// Changing a name here leaves the value a user stored under the old key unread.
QString key(const char *name)
{
    return QStringLiteral("FeatureFlags.UserSettings.") + QLatin1String(name);
}

// These strings are built during static initialisation, so the accessors must not be called from
// another source's static initialiser, where a key may still be empty.
const QString kOpenCodeExternalDirectoryAccess = key("openCodeExternalDirectoryAccess");
const QString kMagneticTimelineEnabled = key("magneticTimelineEnabled");
const QString kPlayheadSnappingEnabled = key("playheadSnappingEnabled");
const QString kSoundFeedbackEnabled = key("soundFeedbackEnabled");
const QString kGlassCanvasBackground = key("glassCanvasBackground");
const QString kShowChatModelHelpButton = key("showChatModelHelpButton");
const QString kTerminalModeEnabled = key("terminalModeEnabled");
const QString kTerminalModeAgent = key("terminalModeAgent");
const QString kTerminalColorScheme = key("terminalColorScheme");
const QString kShowSkillsModalHelp = key("showSkillsModalHelp");
const QString kShowHelpTips = key("showHelpTips");
const QString kMemoryUsage = key("memoryUsage");

// The text rule: the stored text matched exactly against the raw values, else the first case.
template <class E>
E readChoice(const QString &defaultsKey)
{
    // A missing key and a text that matches no case take the same way out. With "Dracula" stored,
    // for example, the colour scheme reads quorvelDark, because the raw value is "dracula".
    if (const auto text = StandardDefaults::stringValue(defaultsKey)) {
        if (const auto value = fromRaw<E>(*text))
            return *value;
    }
    // The order of the cases thus decides the defaults: deny, claude and quorvelDark. Putting
    // another case first changes what users without a stored choice get.
    return allCases<E>().first();
}

// Stores the raw text and not the enum's number, so adding or reordering cases leaves stored
// choices intact, whereas renaming a raw text makes readChoice fall back to the default.
template <class E>
void writeChoice(const QString &defaultsKey, E value)
{
    StandardDefaults::setString(defaultsKey, toRaw(value));
}

// The texts are decoded as UTF-8, and the plain function pointers become the std::function members
// of the setting. The result is shared and const, so copies of the registry list can point to the
// same definition.
std::shared_ptr<const UserSettingDefinition> toggle(const char *title, const char *section, const char *helpText,
                                                    const QString &id, bool (*getValue)(), void (*setValue)(bool))
{
    return std::make_shared<const ToggleSetting>(QString::fromUtf8(title), QString::fromUtf8(section),
                                                 QString::fromUtf8(helpText), id, getValue, setValue);
}

// V is deduced from the accessors and the offered list, which must agree. The lambda is needed
// because displayName is overloaded and has no single address to pass; a type without such an
// overload, as MemoryUsage is now, does not compile here.
template <class V>
std::shared_ptr<const UserSettingDefinition> picker(const char *title, const char *section, const char *helpText,
                                                    const QString &id, V (*getValue)(), void (*setValue)(V),
                                                    QList<V> offered)
{
    return std::make_shared<const PickerSetting<V>>(QString::fromUtf8(title), QString::fromUtf8(section),
                                                    QString::fromUtf8(helpText), id, getValue, setValue,
                                                    std::move(offered), [](V value) { return displayName(value); });
}

} // namespace

QString displayName(OpenCodeExternalDirectoryAccess value)
{
    // There is no default branch, so a compiler that checks enum switches can point out a new case
    // that lacks a label.
    switch (value) {
    case OpenCodeExternalDirectoryAccess::deny: return QStringLiteral("Workspace Only");
    case OpenCodeExternalDirectoryAccess::allow: return QStringLiteral("Full Access ⚠️");
    }
    // Reached only by a number outside the enum, which gets a null string as its label.
    return {};
}

QString displayName(TerminalModeAgent value)
{
    switch (value) {
    case TerminalModeAgent::claude: return QStringLiteral("Claude Code");
    case TerminalModeAgent::codex: return QStringLiteral("Codex");
    case TerminalModeAgent::shell: return QStringLiteral("Shell (Debug)");
    }
    return {};
}

QString displayName(TerminalColorScheme value)
{
    switch (value) {
    case TerminalColorScheme::quorvelDark: return QStringLiteral("Quorvel Dark");
    case TerminalColorScheme::dark: return QStringLiteral("Dark");
    case TerminalColorScheme::dracula: return QStringLiteral("Dracula");
    }
    return {};
}

bool boolDefaultingToTrue(const QString &defaultsKey)
{
    return StandardDefaults::hasObject(defaultsKey) ? StandardDefaults::boolValue(defaultsKey) : true;
}

OpenCodeExternalDirectoryAccess openCodeExternalDirectoryAccess()
{
    return readChoice<OpenCodeExternalDirectoryAccess>(kOpenCodeExternalDirectoryAccess);
}

void setOpenCodeExternalDirectoryAccess(OpenCodeExternalDirectoryAccess value)
{
    writeChoice(kOpenCodeExternalDirectoryAccess, value);
}

bool magneticTimelineEnabled() { return boolDefaultingToTrue(kMagneticTimelineEnabled); }
void setMagneticTimelineEnabled(bool value) { StandardDefaults::setBool(kMagneticTimelineEnabled, value); }

bool playheadSnappingEnabled()
{
    // The arguments are fetched on each call and tested before the store, so a launch argument
    // overrides the setting without changing what is stored.
    const QStringList arguments = LaunchEnvironment::arguments();
    if (arguments.contains(QStringLiteral("--enable-playhead-snapping")))
        return true;
    if (arguments.contains(QStringLiteral("--disable-playhead-snapping")))
        return false;
    return boolDefaultingToTrue(kPlayheadSnappingEnabled);
}

// Writes even while a launch argument decides the reading. With "--disable-playhead-snapping",
// storing true leaves the getter at false; the row shows true until appear() reads the value
// again.
void setPlayheadSnappingEnabled(bool value) { StandardDefaults::setBool(kPlayheadSnappingEnabled, value); }
bool soundFeedbackEnabled() { return boolDefaultingToTrue(kSoundFeedbackEnabled); }
void setSoundFeedbackEnabled(bool value) { StandardDefaults::setBool(kSoundFeedbackEnabled, value); }
bool glassCanvasBackground() { return boolDefaultingToTrue(kGlassCanvasBackground); }
void setGlassCanvasBackground(bool value) { StandardDefaults::setBool(kGlassCanvasBackground, value); }
bool showChatModelHelpButton() { return boolDefaultingToTrue(kShowChatModelHelpButton); }
void setShowChatModelHelpButton(bool value) { StandardDefaults::setBool(kShowChatModelHelpButton, value); }
// Has no presence check, unlike the other boolean getters: the answer for a missing key is left to
// boolValue and is not forced to true.
bool terminalModeEnabled() { return StandardDefaults::boolValue(kTerminalModeEnabled); }
void setTerminalModeEnabled(bool value) { StandardDefaults::setBool(kTerminalModeEnabled, value); }
TerminalModeAgent terminalModeAgent() { return readChoice<TerminalModeAgent>(kTerminalModeAgent); }
void setTerminalModeAgent(TerminalModeAgent value) { writeChoice(kTerminalModeAgent, value); }
TerminalColorScheme terminalColorScheme() { return readChoice<TerminalColorScheme>(kTerminalColorScheme); }
void setTerminalColorScheme(TerminalColorScheme value) { writeChoice(kTerminalColorScheme, value); }
bool showSkillsModalHelp() { return boolDefaultingToTrue(kShowSkillsModalHelp); }
void setShowSkillsModalHelp(bool value) { StandardDefaults::setBool(kShowSkillsModalHelp, value); }
bool showHelpTips() { return boolDefaultingToTrue(kShowHelpTips); }
void setShowHelpTips(bool value) { StandardDefaults::setBool(kShowHelpTips, value); }
MemoryUsage memoryUsage() { return MemoryUsage::max; }
void setMemoryUsage(MemoryUsage value) { writeChoice(kMemoryUsage, value); }

// ---- Rows -------------------------------------------------------------------------------

ToggleSettingRowView::ToggleSettingRowView(QString title, QString helpText, std::function<bool()> getValue,
                                           std::function<void(bool)> setValue)
    : SettingRowView(std::move(title), std::move(helpText))
    , getValue(std::move(getValue))
    , setValue(std::move(setValue))
    , m_isEnabled(this->getValue())
{
}

// The copy does not follow the store by itself, so a value changed elsewhere shows up only after
// this call. Nothing is written back.
void ToggleSettingRowView::appear()
{
    m_isEnabled = getValue();
}

void ToggleSettingRowView::setIsEnabled(bool enabled)
{
    // The copy changes before the store does, so code that reacts to the write already sees the
    // new state in isEnabled(). It is not read back afterwards and keeps the requested value.
    m_isEnabled = enabled;
    setValue(enabled);
}

ToggleSetting::ToggleSetting(QString title, QString section, QString helpText, QString id,
                             std::function<bool()> getValue, std::function<void(bool)> setValue)
    : DescribedSetting(std::move(title), std::move(section), std::move(helpText), std::move(id))
    , getValue(std::move(getValue))
    , setValue(std::move(setValue))
{
}

// The row receives its own copies of the texts and functions and so does not depend on this
// definition's lifetime. Its constructor calls getValue, so making a row already reads the store.
std::unique_ptr<SettingRowView> ToggleSetting::makeRow() const
{
    return std::make_unique<ToggleSettingRowView>(title(), helpText(), getValue, setValue);
}

// ---- Registry ---------------------------------------------------------------------------

Definitions definitions()
{
    // The order here is the order of rows within a section. Section texts must match the preferred
    // names in settingsScreenSectionOrder exactly, or the section moves to the end. The terminal
    // agent picker lists its cases by hand to leave out shell, which the accessors still read and
    // store.
    return {
        picker("Agent Sandbox", "Chat Agent",
               "Workspace Only prevents the local agent from accessing Desktop/Documents/Downloads. Allow (Danger) "
               "gives full access to external directories and can delete or modify files outside the project. You "
               "may need to restart the agent/app for this change to take effect.",
               kOpenCodeExternalDirectoryAccess, &openCodeExternalDirectoryAccess, &setOpenCodeExternalDirectoryAccess,
               allCases<OpenCodeExternalDirectoryAccess>()),
        toggle("Enable Magnetic Timeline", "Editor",
               "Turns on the FCP-style timeline with magnetic spine editing and connected clips that follow spine "
               "edits.",
               kMagneticTimelineEnabled, &magneticTimelineEnabled, &setMagneticTimelineEnabled),
        toggle("Enable Playhead Snapping", "Editor",
               "When enabled, dragging the timeline playhead magnetically snaps to nearby segment boundaries.",
               kPlayheadSnappingEnabled, &playheadSnappingEnabled, &setPlayheadSnappingEnabled),
        toggle("Sound Effects", "General",
               "Play subtle sound effects when generation or export jobs complete or fail.", kSoundFeedbackEnabled,
               &soundFeedbackEnabled, &setSoundFeedbackEnabled),
        toggle("Glass Canvas Background", "Editor",
               "Uses macOS translucent glass (vibrancy) for the canvas background instead of solid black.",
               kGlassCanvasBackground, &glassCanvasBackground, &setGlassCanvasBackground),
        toggle("Show Model Help Button", "Chat Agent",
               "Shows the small help button next to the chat model picker. The model-help modal can also hide this "
               "automatically.",
               kShowChatModelHelpButton, &showChatModelHelpButton, &setShowChatModelHelpButton),
        toggle("Terminal Mode", "Chat Agent",
               "Replaces the Chat tab and editor chat column with an embedded terminal running your chosen AI coding "
               "agent.",
               kTerminalModeEnabled, &terminalModeEnabled, &setTerminalModeEnabled),
        picker("Terminal Agent", "Chat Agent",
               "Which CLI agent to auto-run in terminal mode. Claude Code runs `claude`, Codex runs `codex`. The agent "
               "must be installed on your system.",
               kTerminalModeAgent, &terminalModeAgent, &setTerminalModeAgent,
               QList<TerminalModeAgent>{TerminalModeAgent::claude, TerminalModeAgent::codex}),
        picker("Terminal Color Scheme", "Chat Agent",
               "Color theme for the embedded terminal. Changes apply to new terminal tabs.", kTerminalColorScheme,
               &terminalColorScheme, &setTerminalColorScheme, allCases<TerminalColorScheme>()),
    };
}

QHash<QString, Definitions> allSettings()
{
    QHash<QString, Definitions> sections;
    // Indexing creates a section's list on first use, so no section is ever empty. The registry
    // gives three settings under "Editor", five under "Chat Agent" and one under "General"; the
    // hash itself keeps no section order.
    for (const auto &definition : definitions())
        sections[definition->section()].append(definition);
    return sections;
}

QStringList settingsScreenSectionOrder(const QHash<QString, Definitions> &sections)
{
    static const QStringList preferred = {QStringLiteral("Editor"), QStringLiteral("Chat Agent"),
                                          QStringLiteral("General"), QStringLiteral("Appearance"),
                                          QStringLiteral("Performance")};
    QStringList ordered;
    // Preferred names without settings are skipped. The present registry yields "Editor", "Chat
    // Agent", "General", as nothing is filed under "Appearance" or "Performance".
    for (const QString &name : preferred) {
        if (sections.contains(name))
            ordered.append(name);
    }
    QStringList others;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!preferred.contains(it.key()))
            others.append(it.key());
    }
    // Hash iteration order is arbitrary, so sorting is what keeps the tail stable between runs.
    // Sections "Zoom", "General" and "Audio" come out as "General", "Audio", "Zoom". The
    // comparison is case-sensitive, so "audio" would follow "Zoom".
    others.sort();
    return ordered + others;
}

bool settingsScreenShowsRow(const QString &id, bool terminalModeEnabled)
{
    // Any id not named here is shown, so a new setting appears without a change to this function.
    // Hiding a row leaves its stored value alone.
    if (id == kTerminalModeAgent || id == kTerminalColorScheme)
        return terminalModeEnabled;
    return true;
}

} // namespace quorvel::FeatureFlags::UserSettings
