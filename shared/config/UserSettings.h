#pragma once

#include "shared/config/EnumCases.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The user's own preferences of the application, stored in the standard user defaults under
// keys beginning "FeatureFlags.UserSettings.". Every accessor reads the store anew; writes take
// effect at once and announce nothing (readers that follow changes observe the key).
namespace quorvel::FeatureFlags::UserSettings {

enum class OpenCodeExternalDirectoryAccess { deny, allow };
enum class TerminalModeAgent { claude, codex, shell };
enum class TerminalColorScheme { quorvelDark, dark, dracula };
enum class MemoryUsage { low, medium, high, max };

// Picker labels.
QString displayName(OpenCodeExternalDirectoryAccess value);
QString displayName(TerminalModeAgent value);
QString displayName(TerminalColorScheme value);

// ---- Accessors ---------------------------------------------------------------------------

OpenCodeExternalDirectoryAccess openCodeExternalDirectoryAccess();
void setOpenCodeExternalDirectoryAccess(OpenCodeExternalDirectoryAccess value);
bool magneticTimelineEnabled();
void setMagneticTimelineEnabled(bool value);
// "--enable-playhead-snapping" and then "--disable-playhead-snapping" win over the stored value.
bool playheadSnappingEnabled();
void setPlayheadSnappingEnabled(bool value);
bool soundFeedbackEnabled();
void setSoundFeedbackEnabled(bool value);
bool glassCanvasBackground();
void setGlassCanvasBackground(bool value);
bool showChatModelHelpButton();
void setShowChatModelHelpButton(bool value);
bool terminalModeEnabled();
void setTerminalModeEnabled(bool value);
TerminalModeAgent terminalModeAgent();
void setTerminalModeAgent(TerminalModeAgent value);
TerminalColorScheme terminalColorScheme();
void setTerminalColorScheme(TerminalColorScheme value);
bool showSkillsModalHelp();
void setShowSkillsModalHelp(bool value);
// Whether the editor shows its onboarding help tips; true until the user stores false.
bool showHelpTips();
void setShowHelpTips(bool value);
// Always max for now, whatever is stored; the writer stores the raw value all the same.
MemoryUsage memoryUsage();
void setMemoryUsage(MemoryUsage value);

// The store's boolean reading when the key holds any value, true when it holds none: an
// explicitly stored false reads false, a missing key reads true.
bool boolDefaultingToTrue(const QString &key);

// ---- Rows of the settings screen ----------------------------------------------------------
// The screen shows a row's title and keeps a view-local copy of the value, refreshed from the
// store each time the row is shown; every change of the copy is stored at once.

class SettingRowView {
public:
    SettingRowView(QString title, QString helpText) : title(std::move(title)), helpText(std::move(helpText)) {}
    virtual ~SettingRowView() = default;
    // The row is (re)shown: its copy is read from the store.
    virtual void appear() = 0;

    const QString title;
    const QString helpText;
};

class ToggleSettingRowView : public SettingRowView {
public:
    ToggleSettingRowView(QString title, QString helpText, std::function<bool()> getValue,
                         std::function<void(bool)> setValue);
    void appear() override;
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);

    const std::function<bool()> getValue;
    const std::function<void(bool)> setValue;

private:
    bool m_isEnabled;
};

// A picker row seen without its value type: options as labels, the selection as an index.
class PickerRowView : public SettingRowView {
public:
    using SettingRowView::SettingRowView;
    virtual QStringList optionLabels() const = 0;
    // -1 when the selection is a value the picker does not offer (a stored "shell" agent).
    virtual int selectedIndex() const = 0;
    virtual void selectIndex(int index) = 0;
};

template <class V>
class PickerSettingRowView : public PickerRowView {
public:
    PickerSettingRowView(QString title, QString helpText, std::function<V()> getValue, std::function<void(V)> setValue,
                         QList<V> allCases, std::function<QString(V)> displayNameForValue)
        : PickerRowView(std::move(title), std::move(helpText))
        , getValue(std::move(getValue))
        , setValue(std::move(setValue))
        , allCases(std::move(allCases))
        , displayNameForValue(std::move(displayNameForValue))
        , m_selection(this->getValue())
    {
    }

    void appear() override { m_selection = getValue(); }
    V selection() const { return m_selection; }
    void setSelection(V value)
    {
        m_selection = value;
        setValue(value);
    }

    QStringList optionLabels() const override
    {
        QStringList labels;
        for (const V value : allCases)
            labels.append(displayNameForValue(value));
        return labels;
    }
    int selectedIndex() const override { return int(allCases.indexOf(m_selection)); }
    void selectIndex(int index) override
    {
        if (index >= 0 && index < allCases.size())
            setSelection(allCases.at(index));
    }

    const std::function<V()> getValue;
    const std::function<void(V)> setValue;
    const QList<V> allCases;
    const std::function<QString(V)> displayNameForValue;

private:
    V m_selection;
};

// ---- The registry -------------------------------------------------------------------------

class UserSettingDefinition {
public:
    virtual ~UserSettingDefinition() = default;
    virtual QString title() const = 0;
    virtual QString section() const = 0;
    virtual QString helpText() const = 0;
    // The setting's defaults key, unique in the registry.
    virtual QString id() const = 0;
    // The row, its copy starting at the current stored value.
    virtual std::unique_ptr<SettingRowView> makeRow() const = 0;
};

// The four texts every definition carries.
class DescribedSetting : public UserSettingDefinition {
public:
    DescribedSetting(QString title, QString section, QString helpText, QString id)
        : m_title(std::move(title)), m_section(std::move(section)), m_helpText(std::move(helpText)), m_id(std::move(id))
    {
    }
    QString title() const override { return m_title; }
    QString section() const override { return m_section; }
    QString helpText() const override { return m_helpText; }
    QString id() const override { return m_id; }

private:
    QString m_title;
    QString m_section;
    QString m_helpText;
    QString m_id;
};

struct ToggleSetting : DescribedSetting {
    ToggleSetting(QString title, QString section, QString helpText, QString id, std::function<bool()> getValue,
                  std::function<void(bool)> setValue);
    std::unique_ptr<SettingRowView> makeRow() const override;

    std::function<bool()> getValue;
    std::function<void(bool)> setValue;
};

template <class V>
struct PickerSetting : DescribedSetting {
    PickerSetting(QString title, QString section, QString helpText, QString id, std::function<V()> getValue,
                  std::function<void(V)> setValue, QList<V> allCases, std::function<QString(V)> displayNameForValue)
        : DescribedSetting(std::move(title), std::move(section), std::move(helpText), std::move(id))
        , getValue(std::move(getValue))
        , setValue(std::move(setValue))
        , allCases(std::move(allCases))
        , displayNameForValue(std::move(displayNameForValue))
    {
    }

    std::unique_ptr<SettingRowView> makeRow() const override
    {
        return std::make_unique<PickerSettingRowView<V>>(title(), helpText(), getValue, setValue, allCases,
                                                         displayNameForValue);
    }

    std::function<V()> getValue;
    std::function<void(V)> setValue;
    QList<V> allCases;
    std::function<QString(V)> displayNameForValue;
};

using Definitions = QList<std::shared_ptr<const UserSettingDefinition>>;

// The nine registry settings in screen order, built anew on every call.
Definitions definitions();
// Section name -> that section's definitions in registry order, built anew on every call.
QHash<QString, Definitions> allSettings();

// How the settings screen lays the registry out: the sections in the screen's preferred order
// ("Editor", "Chat Agent", "General", "Appearance", "Performance" when present), then any other
// section in ascending text order; and whether a row is shown, given the screen's own copy of
// terminal mode (the terminal agent and colour rows only while it is on).
QStringList settingsScreenSectionOrder(const QHash<QString, Definitions> &sections);
bool settingsScreenShowsRow(const QString &id, bool terminalModeEnabled);

} // namespace quorvel::FeatureFlags::UserSettings

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::UserSettings::OpenCodeExternalDirectoryAccess> {
    using E = quorvel::FeatureFlags::UserSettings::OpenCodeExternalDirectoryAccess;
    static constexpr const char *typeName = "OpenCodeExternalDirectoryAccess";
    static constexpr std::pair<E, const char *> cases[] = {{E::deny, "deny"}, {E::allow, "allow"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::UserSettings::TerminalModeAgent> {
    using E = quorvel::FeatureFlags::UserSettings::TerminalModeAgent;
    static constexpr const char *typeName = "TerminalModeAgent";
    static constexpr std::pair<E, const char *> cases[] = {{E::claude, "claude"}, {E::codex, "codex"}, {E::shell, "shell"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::UserSettings::TerminalColorScheme> {
    using E = quorvel::FeatureFlags::UserSettings::TerminalColorScheme;
    static constexpr const char *typeName = "TerminalColorScheme";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::quorvelDark, "quorvelDark"}, {E::dark, "dark"}, {E::dracula, "dracula"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::UserSettings::MemoryUsage> {
    using E = quorvel::FeatureFlags::UserSettings::MemoryUsage;
    static constexpr const char *typeName = "MemoryUsage";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::low, "low"}, {E::medium, "medium"}, {E::high, "high"}, {E::max, "max"}};
};
