#pragma once

// The values the project picker passes between its lists, cards and table: one local project
// with its cloud link, one cloud project with its local counterpart, the two sections, the three
// sort orders, the transfer running on a cloud row and the words of the rotating headline.

#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "shared/workspace/Project.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace quorvel::ProjectPicker {

// One local project as the picker lists it.
struct ProjectPickerEntry {
    QUuid projectID; // always localProject.id
    Project localProject;
    std::optional<QString> linkedCloudProjectID;
    std::optional<CloudProjectRecord> linkedCloudProject;

    // The draft's name as it is, or "Untitled Draft" when it is empty.
    QString displayName() const;
    const QUuid &id() const { return projectID; }
};

// One cloud project as the cloud table lists it.
struct CloudProjectRow {
    CloudProjectRecord cloudProject;
    std::optional<Project> linkedLocalProject;

    // The trimmed record name; else the linked project's name ("Untitled Draft" when empty);
    // else "Cloud Project " and the first 8 characters of the id; else "Cloud Project".
    QString displayName() const;
    QString id() const { return cloudProject.id(); }
    bool isLinked() const { return linkedLocalProject.has_value(); }
};

enum class PickerSection { thisMac, cloud };
enum class ProjectSort { recent, name, duration };
enum class CloudRowOperation { downloading, restoring };

inline constexpr std::array<PickerSection, 2> allPickerSections{PickerSection::thisMac, PickerSection::cloud};
inline constexpr std::array<ProjectSort, 3> allProjectSorts{ProjectSort::recent, ProjectSort::name, ProjectSort::duration};

QString rawValue(PickerSection section);
QString rawValue(ProjectSort sort);
// The case whose raw value is exactly `text` (letter case and blanks count), else none.
std::optional<PickerSection> pickerSectionFromRawValue(const QString &text);
std::optional<ProjectSort> projectSortFromRawValue(const QString &text);
// The sort chip's symbol: "clock", "textformat", "stopwatch".
QString symbolName(ProjectSort sort);
// "Downloading..." or "Restoring...".
QString actionLabel(CloudRowOperation operation);

struct MagicalWord {
    QString word;
    QString emoji;
    const QString &id() const { return word; }
};

// The 28 words of the headline, in their order.
const QList<MagicalWord> &magicalWords();

// The standard UUID text of a project's id (upper case, no braces): the key of its thumbnail.
QString thumbnailKey(const QUuid &projectID);

} // namespace quorvel::ProjectPicker
