// Asset variable names that agree with the YAML writer's aliases, and a line-based estimate of a
// draft's length from its YAML text.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

void logError(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, managerCategory(), message);
}

// An unset name and an empty one both count as no name, so either way the asset gets one from
// populateVarNames.
bool hasName(const AssetModel &asset)
{
    return asset.assetVarName && !asset.assetVarName->isEmpty();
}

// The first asset a reference's path names: by key when the path is a UUID, else by file path
// or by the workspace path the YAML writer spells for it.
const AssetModel *referencedAsset(const QString &path, const QList<AssetModel> &assets)
{
    // A path that parses as a UUID is settled by key alone: when no asset has that key the result
    // is null, and the file paths are not tried.
    if (const auto key = parseUuid(path)) {
        const auto found = std::find_if(assets.begin(), assets.end(),
                                        [&](const AssetModel &asset) { return asset.assetKey == *key; });
        return found == assets.end() ? nullptr : &*found;
    }
    const auto found = std::find_if(assets.begin(), assets.end(), [&](const AssetModel &asset) {
        return asset.filePath() == path || YAMLSerialization::normalizedAssetPath(asset) == path;
    });
    // The pointer leads into the caller's list, so it holds only while that list is alive and
    // unchanged.
    return found == assets.end() ? nullptr : &*found;
}

// One step's fields while the estimate reads it.
struct StepState {
    // A step with no readable target_start counts from 0, while a missing duration or end stays
    // unset and adds nothing to the estimate.
    double start = 0;
    std::optional<double> duration;
    std::optional<double> end;
    std::optional<qsizetype> fieldIndentation;
};

// The number after a field's name: leading blanks (not tabs) skipped, then the whole rest must be the number.
std::optional<double> fieldNumber(const QString &rest, qsizetype prefixLength)
{
    qsizetype index = prefixLength;
    while (index < rest.size() && rest[index] == QLatin1Char(' '))
        ++index;
    // "inf" or "nan" read as numbers, but they are no time on the timeline.
    const std::optional<double> value = parseCLocaleDouble(QStringView(rest).mid(index));
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

// Works on its own copy of the project and returns it. Existing names are kept; an unnamed asset
// takes the name the serialized YAML gives it, and only without one a numbered "asset_N". A
// failure to serialize or decode is logged and leaves the numbered names as the fallback.
Project ProjectManagerService::populateVarNames(Project project)
{
    QList<AssetModel> &assets = project.draft.timeline.assets;
    // One entry per key: when two assets share a key, the later one in the list stands for both.
    QHash<QUuid, AssetModel> byKey;
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, asset);

    QSet<QString> usedNames;
    QList<QUuid> unnamedKeys;
    // QHash iteration has no defined order, so the numbers handed out below need not follow the
    // order of the assets in the timeline.
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        if (hasName(it.value()))
            usedNames.insert(*it.value().assetVarName);
        else
            unnamedKeys.append(it.key());
    }

    std::optional<QHash<QUuid, QString>> yamlNames;
    try {
        const QByteArray data = YAMLSerialization::serialize(project.draft, false, FeatureFlags::canonicalYAMLEnabled());
        if (const auto text = Text::strictUtf8(data))
            yamlNames = assetVarNamesFromYAML(*text, byKey.values());
    } catch (...) {
        logError(QStringLiteral("generateYAMLData failed: ") + errorText(std::current_exception()));
    }
    // The YAML's names are reserved before any number is given out, so a numbered name cannot
    // repeat one of them.
    if (yamlNames) {
        for (const QString &name : std::as_const(*yamlNames))
            usedNames.insert(name);
    }

    QHash<QUuid, QString> assigned;
    int counter = 1;
    for (const QUuid &key : unnamedKeys) {
        if (yamlNames && yamlNames->contains(key)) {
            assigned.insert(key, yamlNames->value(key));
            continue;
        }
        // The counter runs on across assets. With "asset_1" taken and two assets to number, the
        // first tries "asset_1", moves on to "asset_2", and the second gets "asset_3".
        QString candidate;
        do {
            candidate = QStringLiteral("asset_%1").arg(counter++);
        } while (usedNames.contains(candidate));
        usedNames.insert(candidate);
        assigned.insert(key, candidate);
    }
    if (yamlNames) {
        for (auto it = yamlNames->cbegin(); it != yamlNames->cend(); ++it)
            assigned.insert(it.key(), it.value());
    }

    // Only unnamed assets are filled, so a YAML name gathered for an asset that already has one
    // does not replace it.
    for (AssetModel &asset : assets) {
        if (!hasName(asset) && assigned.contains(asset.assetKey))
            asset.assetVarName = assigned.value(asset.assetKey);
    }
    return project;
}

// Gives nullopt both when the text does not decode and when no reference yields a name. Only
// decoding is guarded here; an exception from assetReferences passes to the caller, and
// populateVarNames catches it.
std::optional<QHash<QUuid, QString>> ProjectManagerService::assetVarNamesFromYAML(const QString &yamlText,
                                                                                  const QList<AssetModel> &assets)
{
    DraftDocument document;
    try {
        document = YAMLImportLogic::decodeDraftDocument(yamlText);
    } catch (...) {
        logError(QStringLiteral("decodeDraftDocument failed: ") + errorText(std::current_exception()));
        return std::nullopt;
    }
    QHash<QUuid, QString> names;
    for (const YAMLImportLogic::AssetReference &reference : YAMLImportLogic::assetReferences(document, yamlText)) {
        if (!reference.varName)
            continue;
        const QString path = Text::trimmingWhitespaceAndNewlines(reference.resolvedPath);
        if (const AssetModel *asset = referencedAsset(path, assets))
            names.insert(asset->assetKey, *reference.varName); // a later reference to the same asset wins
    }
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

// Takes the latest end over all "- add_" steps, where a step ends at start plus duration or at its
// own end, whichever is later. With target_start 2, duration 3 and end 4.5 the step gives max(5,
// 4.5) = 5. Text without such steps gives 0.
double ProjectManagerService::estimatedDuration(const QString &yamlText)
{
    double estimate = 0;
    std::optional<StepState> step;
    const auto close = [&] {
        if (!step)
            return;
        if (step->duration)
            estimate = std::max(estimate, step->start + *step->duration);
        if (step->end)
            estimate = std::max(estimate, *step->end);
    };

    for (const QString &line : yamlText.split(QLatin1Char('\n'))) {
        qsizetype indentation = 0;
        while (indentation < line.size() && (line[indentation] == QLatin1Char(' ') || line[indentation] == QLatin1Char('\t')))
            ++indentation;
        const QString rest = line.mid(indentation);
        // A step is closed only by the next step's header or by the end of the text. Anything else
        // on the header line itself is not read.
        if (rest.startsWith(QLatin1String("- add_"))) {
            close();
            step = StepState{};
            continue;
        }
        // Blank lines are passed over before the indentation is noted, or their stray spaces could
        // be taken for the step's field indentation.
        if (!step || rest.isEmpty())
            continue;
        // The first non-empty line below the header sets the level of the step's own fields. If
        // that is 4, a "duration:" nested at 8 belongs to something inside the step and is
        // ignored.
        if (!step->fieldIndentation)
            step->fieldIndentation = indentation;
        if (indentation != *step->fieldIndentation)
            continue;
        // The number passed to fieldNumber is the length of the prefix with its colon, here 13,
        // and must change with the name. An unreadable value leaves the earlier one in place.
        if (rest.startsWith(QLatin1String("target_start:"))) {
            if (const auto value = fieldNumber(rest, 13))
                step->start = *value;
        } else if (rest.startsWith(QLatin1String("duration:"))) {
            if (const auto value = fieldNumber(rest, 9))
                step->duration = *value;
        } else if (rest.startsWith(QLatin1String("end:"))) {
            if (const auto value = fieldNumber(rest, 4))
                step->end = *value;
        }
    }
    // No header follows the last step, so it is counted here.
    close();
    return estimate;
}

} // namespace quorvel
