/*
 * Turns the picker's values into the texts it shows, and two of them back from text. Display names
 * fall through a chain of fallbacks, from the most specific name to a fixed phrase. The raw values
 * serve both as output and as lookup keys: each reverse lookup walks the array of cases and
 * compares against rawValue, so changing a text also changes what is recognised. Apart from
 * constants and the word list, built on its first use, no state is kept.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::ProjectPicker {

namespace {

const QString untitledDraftName = QStringLiteral("Untitled Draft");

QString draftNameOrUntitled(const Project &project)
{
    return project.draft.name.isEmpty() ? untitledDraftName : project.draft.name;
}

} // namespace

QString ProjectPickerEntry::displayName() const { return draftNameOrUntitled(localProject); }

QString CloudProjectRow::displayName() const
{
    // A missing name and one made of blanks both end up empty here, so either moves on to the next
    // fallback, while " Trip " is shown as "Trip".
    const QString name = cloudProject.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (linkedLocalProject)
        return draftNameOrUntitled(*linkedLocalProject);
    if (cloudProject.projectID && !cloudProject.projectID->isEmpty())
        return QStringLiteral("Cloud Project ") + Text::graphemePrefix(*cloudProject.projectID, 8);
    return QStringLiteral("Cloud Project");
}

QString rawValue(PickerSection section)
{
    return section == PickerSection::thisMac ? QStringLiteral("This Mac") : QStringLiteral("Cloud");
}

QString rawValue(ProjectSort sort)
{
    // Without a default case a compiler can warn when a new sort order is not handled. The last
    // case leaves the switch, so every path still reaches a return.
    switch (sort) {
    case ProjectSort::recent:
        return QStringLiteral("Recent");
    case ProjectSort::name:
        return QStringLiteral("Name");
    case ProjectSort::duration:
        break;
    }
    return QStringLiteral("Duration");
}

std::optional<PickerSection> pickerSectionFromRawValue(const QString &text)
{
    // Comparing through rawValue keeps both directions in step without a second table. "Cloud"
    // finds the case and "cloud" does not. A case absent from the array could not be found.
    for (PickerSection section : allPickerSections) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

std::optional<ProjectSort> projectSortFromRawValue(const QString &text)
{
    for (ProjectSort sort : allProjectSorts) {
        if (rawValue(sort) == text)
            return sort;
    }
    return std::nullopt;
}

QString symbolName(ProjectSort sort)
{
    switch (sort) {
    case ProjectSort::recent:
        return QStringLiteral("clock");
    case ProjectSort::name:
        return QStringLiteral("textformat");
    case ProjectSort::duration:
        break;
    }
    return QStringLiteral("stopwatch");
}

QString actionLabel(CloudRowOperation operation)
{
    return operation == CloudRowOperation::downloading ? QStringLiteral("Downloading...") : QStringLiteral("Restoring...");
}

const QList<MagicalWord> &magicalWords()
{
    // Built once, under the language's thread-safe initialisation of local statics; the returned
    // reference stays valid between calls.
    static const QList<MagicalWord> words = [] {
        const char *const pairs[][2] = {
            {"magical", "\u2728"},           {"amazing", "\U0001F92F"},   {"real", "\U0001F525"},
            {"awesome", "\U0001F44F"},        {"beautiful", "\U0001F338"}, {"creative", "\U0001F3A8"},
            {"entertaining", "\U0001F37F"},   {"helpful", "\U0001F91D"},   {"epic", "\U0001F31F"},
            {"cool", "\U0001F60E"},           {"iconic", "\U0001F5BC\uFE0F"}, {"dynamic", "\U0001F680"},
            {"clever", "\U0001F9E0"},         {"mysterious", "\U0001F52E"}, {"funny", "\U0001F923"},
            {"rare", "\U0001F48E"},           {"unique", "\U0001F984"},    {"witty", "\U0001F921"},
            {"festive", "\U0001F384"},        {"heroic", "\U0001F4AA"},    {"stunning", "\U0001F929"},
            {"lovely", "\U0001F496"},         {"interesting", "\U0001F914"},
            {"motivating", "\U0001F3C3\u200D\u2640\uFE0F"},              {"inspiring", "\U0001F4A1"},
            {"memorable", "\U0001F389"},      {"polished", "\U0001F485"},  {"legendary", "\U0001F451"},
        };
        QList<MagicalWord> list;
        // fromUtf8 relies on the compiler encoding these literals as UTF-8. An emoji may hold
        // several code points: the one for "motivating" has four, five UTF-16 units, so it must
        // not be cut or measured as one character.
        for (const auto &pair : pairs)
            list.append(MagicalWord{QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
        return list;
    }();
    return words;
}

// QUuid writes its hex digits in lower case, hence the conversion. Cache lookups compare keys
// letter for letter, so a key spelled otherwise would miss.
QString thumbnailKey(const QUuid &projectID) { return projectID.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace quorvel::ProjectPicker
