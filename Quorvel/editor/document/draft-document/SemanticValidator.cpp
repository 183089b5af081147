#include "Quorvel/editor/document/draft-document/SemanticValidator.h"

#include "Quorvel/editor/document/draft-document/RuleFindings.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/YamlNode.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace quorvel {

using Severity = SemanticValidationWarning::Severity;

namespace {

double validatorDefaultLayer(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return 0;
    case AssetModelType::audio: return -1;
    default: return 1;
    }
}

// The composed text, or none (nothing composed, or a failure that `logFailure` decides to log).
yaml::YamlNodePtr composed(const QString &yamlText, bool logFailure)
{
    try {
        return yaml::composeYaml(yamlText.toUtf8());
    } catch (const yaml::YamlError &error) {
        if (logFailure)
            LogSink::write(LogSink::Level::error, QStringLiteral("Export"),
                           QStringLiteral("Semantic validation could not compose the YAML text: ") + error.description());
        return {};
    }
}

// Letters, marks, numbers and the blank may stand in a plain text scalar.
bool isAllowedPlainCharacter(char32_t c) { return c == U' ' || Text::isAlphanumeric(c); }

// One step of the path to a node: a mapping key's text, or a position in a sequence. Steps point
// into the tree, so walking it builds no text until a finding needs the path.
struct PathStep {
    const QString *key = nullptr; // none: a position
    size_t position = 0;

    QString text() const { return key ? *key : QStringLiteral("[%1]").arg(position); }
    // Positions, and keys written like them, are passed over when looking for the scalar's own key.
    bool readsAsPosition() const { return !key || key->startsWith(u'[') || key->endsWith(u']'); }
};

void checkPlainTextScalars(const yaml::YamlNode &node, std::vector<PathStep> &path, RuleFindings &into)
{
    using yaml::YamlNodeKind;
    static const QString nonStringKey = QStringLiteral("<non-string-key>");
    switch (node.kind) {
    case YamlNodeKind::mapping:
        for (const auto &[key, value] : node.pairs) {
            path.push_back({key->kind == YamlNodeKind::scalar ? &key->value : &nonStringKey, 0});
            checkPlainTextScalars(*value, path, into);
            path.pop_back();
        }
        return;
    case YamlNodeKind::sequence:
        for (size_t k = 0; k < node.items.size(); ++k) {
            path.push_back({nullptr, k});
            checkPlainTextScalars(*node.items[k], path, into);
            path.pop_back();
        }
        return;
    case YamlNodeKind::alias: return;
    case YamlNodeKind::scalar: break;
    }
    if (node.scalarStyle != yaml::YamlScalarStyle::plain || node.tag != QLatin1String(yaml::YamlTag::string))
        return;
    const auto last = std::find_if(path.crbegin(), path.crend(), [](const PathStep &step) { return !step.readsAsPosition(); });
    if (last == path.crend() || *last->key != QLatin1String("text"))
        return;
    if (!textScalarNeedsQuotes(node.value))
        return;
    // The message holds the whole path, so past the limit it is not built.
    if (!into.listsMore())
        return into.countUnlisted(Severity::warning);
    QStringList components;
    for (const PathStep &step : path)
        components.append(step.text());
    into.append({Severity::warning,
                 QStringLiteral("Plain scalar at '%1' contains non-alphanumeric characters (line %2, column %3). Quote it with '...' or \"...\".")
                     .arg(yamlPathText(components))
                     .arg(node.start.line)
                     .arg(node.start.column),
                 std::nullopt});
}

} // namespace

QString segmentTrackKey(const SegmentModel &segment) { return toRaw(segment.type) + QStringLiteral("::") + segment.trackName; }

QString yamlPathText(const QStringList &path)
{
    if (path.isEmpty())
        return QStringLiteral("root");
    QString text;
    for (const QString &component : path) {
        if (!component.startsWith(u'[') && !text.isEmpty())
            text += u'.';
        text += component;
    }
    return text;
}

bool textScalarNeedsQuotes(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QList<uint> codePoints = trimmed.toUcs4();
    return !std::all_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return isAllowedPlainCharacter(c); });
}

namespace {

// The two rules over the composed text, which the validator composes once for both.
ValidationFindings scalarQuotingFindings(const yaml::YamlNode *root, qsizetype maxFindings)
{
    RuleFindings findings(QStringLiteral("plain scalar"), maxFindings);
    std::vector<PathStep> path;
    if (root)
        checkPlainTextScalars(*root, path, findings);
    return findings.take();
}

ValidationFindings coordinateKeyFamilyFindings(const yaml::YamlNode *root)
{
    static const QSet<QString> positionKeys = {QStringLiteral("position_x"), QStringLiteral("position_y")};
    static const QSet<QString> transformKeys = {QStringLiteral("transform_x"), QStringLiteral("transform_y")};
    ValidationFindings findings;
    if (!root || root->kind != yaml::YamlNodeKind::mapping)
        return findings;
    const yaml::YamlNode *steps = nullptr;
    for (const auto &[key, value] : root->pairs) {
        if (key->kind == yaml::YamlNodeKind::scalar && key->value == QLatin1String("steps")) {
            steps = value.get();
            break;
        }
    }
    if (!steps || steps->kind != yaml::YamlNodeKind::sequence)
        return findings;
    for (size_t i = 0; i < steps->items.size(); ++i) {
        const yaml::YamlNode &item = *steps->items[i];
        if (item.kind != yaml::YamlNodeKind::mapping)
            continue;
        for (const auto &[kind, body] : item.pairs) {
            if (body->kind != yaml::YamlNodeKind::mapping)
                continue;
            QStringList familyKeys;
            bool position = false;
            bool transform = false;
            for (const auto &[key, unused] : body->pairs) {
                if (key->kind != yaml::YamlNodeKind::scalar)
                    continue;
                position = position || positionKeys.contains(key->value);
                transform = transform || transformKeys.contains(key->value);
                if (positionKeys.contains(key->value) || transformKeys.contains(key->value))
                    familyKeys.append(key->value);
            }
            if (!position || !transform)
                continue;
            familyKeys.sort();
            const QString stepKind = kind->kind == yaml::YamlNodeKind::scalar ? kind->value : QStringLiteral("unknown");
            findings.append({Severity::error,
                             QStringLiteral("%1 (step %2) mixes coordinate key families (%3). Use either position_x/position_y "
                                            "or transform_x/transform_y per step, not both.")
                                 .arg(stepKind)
                                 .arg(i)
                                 .arg(familyKeys.join(QStringLiteral(", "))),
                             static_cast<qsizetype>(i)});
        }
    }
    return findings;
}

} // namespace

ValidationFindings checkYAMLScalarQuoting(const QString &yamlText, qsizetype maxFindings)
{
    return scalarQuotingFindings(composed(yamlText, true).get(), maxFindings);
}

ValidationFindings checkCoordinateKeyFamilies(const QString &yamlText)
{
    return coordinateKeyFamilyFindings(composed(yamlText, false).get());
}

ValidationFindings checkOverlayTrackOrder(const QList<SegmentModel> &segments, const TrackKeyedValues &trackZIndices)
{
    QSet<QString> seen;
    std::optional<std::pair<QString, double>> top;
    QList<std::pair<QString, double>> overlays;
    for (const SegmentModel &segment : segments) {
        const QString key = segmentTrackKey(segment);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const double z = trackZIndices.value(key).value_or(validatorDefaultLayer(segment.type));
        if (segment.type == AssetModelType::video) {
            if (!top || z > top->second)
                top = std::make_pair(key, z);
        } else if (segment.type != AssetModelType::audio) {
            overlays.append({key, z});
        }
    }
    ValidationFindings findings;
    if (!top)
        return findings;
    for (const auto &[key, z] : overlays) {
        if (z <= top->second) {
            findings.append({Severity::error,
                             QStringLiteral("Overlay track '%1' has z_index %2 which is at or below media track '%3' (z_index %4). "
                                            "Overlay tracks (image, text, sticker, caption) should always be above media tracks "
                                            "(video) for correct playback rendering.")
                                 .arg(key, formatDouble(z), top->first, formatDouble(top->second)),
                             std::nullopt});
        }
    }
    return findings;
}

namespace {

// The tree of the YAML text, composed only when the raw-text rules come to it; empty: no text.
using ComposedText = std::function<yaml::YamlNodePtr()>;

SemanticValidationResult validated(const DraftDocument &document, const QList<SegmentModel> &segments,
                                   const TrackKeyedValues &trackZIndices, const ComposedText &composedText,
                                   const std::optional<QList<AssetModel>> &assets, qsizetype maxFindingsPerRule)
{
    const double width = std::max<double>(1, document.settings.width.value_or(1080));
    const double height = std::max<double>(1, document.settings.height.value_or(1920));
    QHash<QUuid, AssetModel> assetsByKey;
    for (const AssetModel &asset : assets.value_or(QList<AssetModel>{}))
        assetsByKey.insert(asset.assetKey, asset);

    SemanticValidationResult result;
    // Rules whose findings cost more than one per clip or step cap themselves; the rest are cut here.
    const auto add = [&](const char *rule, ValidationFindings findings) {
        result.warnings += capFindings(std::move(findings), QString::fromLatin1(rule), maxFindingsPerRule);
    };
    add("finite number", checkFiniteNumbers(document, segments));
    add("step field", checkStepFields(document.steps));
    add("z_index consistency", checkZIndexConsistency(document.steps));
    add("track overlap", checkTrackOverlaps(segments));
    add("zero duration", checkZeroDurations(segments));
    add("fade bound", checkFades(segments));
    const MeasuredTextClips measured = measureTextClips(segments, width, height);
    add("canvas overflow", checkCanvasOverflow(segments, measured));
    result.warnings += checkSpatialOverlap(segments, measured, maxFindingsPerRule);
    add("draft duration", checkDraftDuration(document, segments));
    result.warnings += checkAssetReferences(document, maxFindingsPerRule);
    add("declaration identifier", checkDeclarationIdentifiers(document));
    if (assets) {
        add("source range", checkSourceWithinAsset(segments, assetsByKey));
        add("transition asset", checkTransitionAssets(segments, assetsByKey));
    }
    if (composedText) {
        const yaml::YamlNodePtr root = composedText();
        result.warnings += scalarQuotingFindings(root.get(), maxFindingsPerRule);
        add("coordinate key family", coordinateKeyFamilyFindings(root.get()));
    }
    add("transition join", checkTransitionJoins(segments));
    auto [nativeFindings, nativeFitPairs] = checkNativeFitTransitions(segments);
    add("native-fit transition", std::move(nativeFindings));
    add("transition frame", checkTransitionFrameRects(segments, assetsByKey, nativeFitPairs, width, height));
    add("overlay track order", checkOverlayTrackOrder(segments, trackZIndices));
    return result;
}

} // namespace

SemanticValidationResult validateDraftSemantics(const DraftDocument &document, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices, const std::optional<QString> &yamlText,
                                                const std::optional<QList<AssetModel>> &assets, qsizetype maxFindingsPerRule)
{
    ComposedText text;
    if (yamlText)
        text = [&] { return composed(*yamlText, true); };
    return validated(document, segments, trackZIndices, text, assets, maxFindingsPerRule);
}

SemanticValidationResult validateDraftSemantics(const ComposedDraftDocument &decoded, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices,
                                                const std::optional<QList<AssetModel>> &assets, qsizetype maxFindingsPerRule)
{
    return validated(decoded.document, segments, trackZIndices, [&] { return decoded.tree; }, assets, maxFindingsPerRule);
}

} // namespace quorvel
