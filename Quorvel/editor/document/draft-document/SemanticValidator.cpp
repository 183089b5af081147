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
};

// Positions, and keys written like them, are passed over when looking for a scalar's own key.
bool readsAsPosition(const QString &key) { return key.startsWith(u'[') || key.endsWith(u']'); }

bool isPositionKey(const QString &key) { return key == QLatin1String("position_x") || key == QLatin1String("position_y"); }
bool isTransformKey(const QString &key) { return key == QLatin1String("transform_x") || key == QLatin1String("transform_y"); }

// The two rules over the composed text, in one walk of the tree in document order: plain text
// scalars that need quotes anywhere, and steps that mix coordinate key families. Each node is
// read once; what a node's place means to the rules (under a `text` key, the steps list, one
// step, a step's body) is handed down instead of looked up again.
class RawTextWalk {
public:
    explicit RawTextWalk(qsizetype maxQuotingCharacters) : m_quoting(QStringLiteral("plain scalar"), maxQuotingCharacters) {}

    void walk(const yaml::YamlNode &root) { visit(root, {Place::root, false, 0, nullptr}); }
    ValidationFindings takeQuotingFindings() { return m_quoting.take(); }
    ValidationFindings takeFamilyFindings() { return std::move(m_families); }

private:
    enum class Place { root, steps, step, stepBody, other };
    struct Context {
        Place place = Place::other;
        bool underText = false;        // the nearest key that is no position is `text`
        size_t stepIndex = 0;          // in the steps list: a step and its body
        const QString *stepKind = nullptr; // a step's body: the key it stands under
    };

    void visit(const yaml::YamlNode &node, const Context &context)
    {
        switch (node.kind) {
        case yaml::YamlNodeKind::mapping: return visitMapping(node, context);
        case yaml::YamlNodeKind::sequence: return visitSequence(node, context);
        case yaml::YamlNodeKind::alias: return;
        case yaml::YamlNodeKind::scalar: return visitScalar(node, context.underText);
        }
    }

    void visitMapping(const yaml::YamlNode &node, const Context &context)
    {
        static const QString nonStringKey = QStringLiteral("<non-string-key>");
        QStringList familyKeys;
        bool position = false;
        bool transform = false;
        for (const auto &[key, value] : node.pairs) {
            const bool scalarKey = key->kind == yaml::YamlNodeKind::scalar;
            const QString &keyText = scalarKey ? key->value : nonStringKey;
            Context inner{Place::other, readsAsPosition(keyText) ? context.underText : keyText == QLatin1String("text"), 0, nullptr};
            if (context.place == Place::root && !m_stepsSeen && scalarKey && keyText == QLatin1String("steps")) {
                m_stepsSeen = true;
                inner.place = Place::steps;
            } else if (context.place == Place::step && value->kind == yaml::YamlNodeKind::mapping) {
                inner = {Place::stepBody, inner.underText, context.stepIndex, scalarKey ? &keyText : nullptr};
            } else if (context.place == Place::stepBody && scalarKey && (isPositionKey(keyText) || isTransformKey(keyText))) {
                position = position || isPositionKey(keyText);
                transform = transform || isTransformKey(keyText);
                familyKeys.append(keyText);
            }
            m_path.push_back({&keyText, 0});
            visit(*value, inner);
            m_path.pop_back();
        }
        if (position && transform)
            appendFamilyFinding(std::move(familyKeys), context);
    }

    void visitSequence(const yaml::YamlNode &node, const Context &context)
    {
        for (size_t k = 0; k < node.items.size(); ++k) {
            const yaml::YamlNode &item = *node.items[k];
            const bool step = context.place == Place::steps && item.kind == yaml::YamlNodeKind::mapping;
            m_path.push_back({nullptr, k});
            visit(item, {step ? Place::step : Place::other, context.underText, k, nullptr});
            m_path.pop_back();
        }
    }

    void visitScalar(const yaml::YamlNode &node, bool underText)
    {
        if (!underText || node.scalarStyle != yaml::YamlScalarStyle::plain || !node.hasTag(yaml::YamlTag::string))
            return;
        if (!textScalarNeedsQuotes(node.value))
            return;
        // The message holds the whole path, so once the rule has stopped it is not built.
        if (!m_quoting.listsMore())
            return;
        QStringList components;
        for (const PathStep &step : m_path)
            components.append(step.text());
        m_quoting.append({Severity::warning,
                          QStringLiteral("Plain scalar at '%1' contains non-alphanumeric characters (line %2, column %3). Quote it with '...' or \"...\".")
                              .arg(yamlPathText(components), QString::number(node.start.line),
                                   QString::number(node.start.column)),
                          std::nullopt});
    }

    void appendFamilyFinding(QStringList familyKeys, const Context &context)
    {
        familyKeys.sort();
        const QString stepKind = context.stepKind ? *context.stepKind : QStringLiteral("unknown");
        m_families.append({Severity::error,
                           QStringLiteral("%1 (step %2) mixes coordinate key families (%3). Use either position_x/position_y "
                                          "or transform_x/transform_y per step, not both.")
                               .arg(stepKind, QString::number(context.stepIndex), familyKeys.join(QStringLiteral(", "))),
                           static_cast<qsizetype>(context.stepIndex)});
    }

    RuleFindings m_quoting;
    ValidationFindings m_families;
    std::vector<PathStep> m_path;
    bool m_stepsSeen = false; // only the first `steps` key of the root holds the steps
};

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
    // Code point by code point, as the text reads in UTF-32; a lone surrogate reads as the
    // replacement character.
    const QStringView trimmed = QStringView(text).trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        char32_t c = trimmed[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(trimmed[i].unicode(), trimmed[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = QChar::ReplacementCharacter;
        }
        if (!isAllowedPlainCharacter(c))
            return true;
    }
    return false;
}

namespace {

// The two rules over the composed text, which the validator composes once for both.
std::pair<ValidationFindings, ValidationFindings> rawTextFindings(const yaml::YamlNode *root, qsizetype maxQuotingCharacters)
{
    RawTextWalk walk(maxQuotingCharacters);
    if (root)
        walk.walk(*root);
    return {walk.takeQuotingFindings(), walk.takeFamilyFindings()};
}

} // namespace

ValidationFindings checkYAMLScalarQuoting(const QString &yamlText, qsizetype maxMessageCharacters)
{
    return rawTextFindings(composed(yamlText, true).get(), maxMessageCharacters).first;
}

ValidationFindings checkCoordinateKeyFamilies(const QString &yamlText)
{
    return rawTextFindings(composed(yamlText, false).get(), maxRuleMessageCharacters).second;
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
                                   const std::optional<QList<AssetModel>> &assets)
{
    const double width = std::max<double>(1, document.settings.width.value_or(1080));
    const double height = std::max<double>(1, document.settings.height.value_or(1920));
    const AssetsByKey byKey = assets ? assetsByKey(*assets) : AssetsByKey();

    SemanticValidationResult result;
    QList<SemanticValidationWarning> &warnings = result.warnings;
    warnings += checkFiniteNumbers(document, segments);
    warnings += checkStepFields(document.steps);
    warnings += checkZIndexConsistency(document.steps);
    warnings += checkTrackOverlaps(segments);
    warnings += checkZeroDurations(segments);
    warnings += checkFades(segments);
    const MeasuredTextClips measured = measureTextClips(segments, width, height);
    warnings += checkCanvasOverflow(segments, measured);
    warnings += checkSpatialOverlap(segments, measured);
    warnings += checkDraftDuration(document, segments);
    warnings += checkAssetReferences(document);
    warnings += checkDeclarationIdentifiers(document);
    if (assets) {
        warnings += checkSourceWithinAsset(segments, byKey);
        warnings += checkTransitionAssets(segments, byKey);
    }
    if (composedText) {
        auto [quoting, families] = rawTextFindings(composedText().get(), maxRuleMessageCharacters);
        warnings += quoting;
        warnings += families;
    }
    warnings += checkTransitionJoins(segments);
    auto [nativeFindings, nativeFitPairs] = checkNativeFitTransitions(segments);
    warnings += nativeFindings;
    warnings += checkTransitionFrameRects(segments, byKey, nativeFitPairs, width, height);
    warnings += checkOverlayTrackOrder(segments, trackZIndices);
    return result;
}

} // namespace

AssetsByKey assetsByKey(const QList<AssetModel> &assets)
{
    AssetsByKey byKey;
    byKey.reserve(assets.size());
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, &asset);
    return byKey;
}

SemanticValidationResult validateDraftSemantics(const DraftDocument &document, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices, const std::optional<QString> &yamlText,
                                                const std::optional<QList<AssetModel>> &assets)
{
    ComposedText text;
    if (yamlText)
        text = [&] { return composed(*yamlText, true); };
    return validated(document, segments, trackZIndices, text, assets);
}

SemanticValidationResult validateDraftSemantics(const ComposedDraftDocument &decoded, const QList<SegmentModel> &segments,
                                                const TrackKeyedValues &trackZIndices,
                                                const std::optional<QList<AssetModel>> &assets)
{
    return validated(decoded.document, segments, trackZIndices, [&] { return decoded.tree; }, assets);
}

} // namespace quorvel
