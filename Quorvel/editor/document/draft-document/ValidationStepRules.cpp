// The semantic validator's rules on steps, declarations and asset source ranges.

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"

#include "Quorvel/editor/document/draft-document/RuleFindings.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quorvel {

using Severity = SemanticValidationWarning::Severity;

namespace {

// Slack for comparing doubles at the edges of a range, so that rounding alone is not reported: an
// alpha of 1.0000005 passes and 1.00001 does not. checkSourceWithinAsset also uses it as the
// lowest speed it multiplies by.
constexpr double tolerance = 0.000001;

// The rules below test emptiness on this result, so a resource or text made up of spaces and
// newlines counts as empty. The step's own string is left as it is.
QString trimmed(const QString &text) { return Text::trimmingWhitespaceAndNewlines(text); }

// The index is a zero-based position in the list the caller walks: steps in most rules here,
// segments in checkSourceWithinAsset. Rules on declarations pass std::nullopt, because a
// declaration belongs to no step.
SemanticValidationWarning finding(Severity severity, QString message, std::optional<qsizetype> stepIndex)
{
    return {severity, std::move(message), stepIndex};
}

void checkResource(const QString &resource, const QString &kind, qsizetype i, ValidationFindings &into)
{
    if (trimmed(resource).isEmpty())
        into.append(finding(Severity::error, kind + QStringLiteral(" requires non-empty resource"), i));
}

// An unset speed is accepted. A set one must lie above the tolerance, not just above zero, so 0,
// -1 and 0.000001 are errors while 0.00001 passes.
void checkSpeed(std::optional<double> speed, const QString &kind, qsizetype i, ValidationFindings &into)
{
    if (speed && *speed <= tolerance)
        into.append(finding(Severity::error, QStringLiteral("%1 speed must be positive (got %2)").arg(kind, formatDouble(*speed)), i));
}

// Out of range is only a warning here, unlike the filter and retouch ranges, which are errors. An
// unset alpha gives no finding.
void checkAlpha(std::optional<double> alpha, const QString &kind, qsizetype i, ValidationFindings &into)
{
    if (alpha && (*alpha < -tolerance || *alpha > 1 + tolerance))
        into.append(finding(Severity::warning, QStringLiteral("%1 alpha should be in [0, 1] (got %2)").arg(kind, formatDouble(*alpha)), i));
}

// Either value is enough to give the clip a length, so the warning needs both to be unset. Whether
// the two agree when both are set is not looked at.
void checkLength(std::optional<double> end, std::optional<double> duration, const QString &kind, qsizetype i, ValidationFindings &into)
{
    if (!end && !duration)
        into.append(finding(Severity::warning,
                            kind + QStringLiteral(" omits both end and duration; clip length will remain unresolved until a "
                                                  "later duration probe/save resolves it."),
                            i));
}

void checkText(const QString &text, const QString &kind, qsizetype i, ValidationFindings &into)
{
    if (trimmed(text).isEmpty())
        into.append(finding(Severity::warning, kind + QStringLiteral(" has empty text content (will be skipped)"), i));
}

// The limits are exclusive: 44 and 60 pass, 43.5 gets the minimum warning and 72 the maximum one.
// With reportNonPositive false, as add_caption passes it, a size of 0 or below gives no finding at
// all.
void checkFontSize(std::optional<double> size, const QString &kind, bool reportNonPositive, qsizetype i, ValidationFindings &into)
{
    // The comparisons below dereference the optional, so an unset size has to leave here.
    if (!size)
        return;
    if (reportNonPositive && *size <= tolerance)
        into.append(finding(Severity::warning, QStringLiteral("%1 font_size should be positive (got %2)").arg(kind, formatDouble(*size)), i));
    // The lower bound of 0 keeps a size such as 0 or -5 from being called too small as well; the
    // check above is the one that speaks for those.
    if (*size > 0 && *size < 44)
        into.append(finding(Severity::warning,
                            QStringLiteral("%1 font_size is smaller than recommended minimum of 44 (got %2)").arg(kind, formatDouble(*size)), i));
    if (*size > 60)
        into.append(finding(Severity::warning,
                            QStringLiteral("%1 font_size is larger than recommended maximum of 60 (got %2)").arg(kind, formatDouble(*size)), i));
}

// The names come from the enum's own case table, so a preset added there shows up in the hint
// without a change here.
QString layoutPresetChoicesText()
{
    QStringList choices;
    for (const auto &[preset, raw] : coding::StringEnum<VideoLayoutPreset>::cases)
        choices.append(QString::fromLatin1(raw));
    // Sorting makes the message independent of the order in which the cases are declared.
    choices.sort();
    return choices.join(QStringLiteral(", "));
}

// Takes its list by value because it sorts it. The caller passes the contents of a QSet, whose
// order is unspecified, so without the sort the same draft could give differently worded messages.
QString sortedNames(QStringList names)
{
    if (names.isEmpty())
        return QStringLiteral("(none)");
    names.sort();
    return names.join(QStringLiteral(", "));
}

} // namespace

// Findings come out in step order, and within a step in the order of the calls below. A step holds
// one alternative of the variant, so one branch at most runs for it; a step of a type with no
// branch gives no findings.
ValidationFindings checkStepFields(const QList<DraftStepType> &steps)
{
    ValidationFindings findings;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const DraftStepType &step = steps.at(i);
        if (const auto *video = std::get_if<AddVideoStep>(&step)) {
            const QString kind = QStringLiteral("add_video");
            checkResource(video->resource, kind, i, findings);
            checkSpeed(video->speed, kind, i, findings);
            checkAlpha(video->alpha, kind, i, findings);
            checkLength(video->end, video->duration, kind, i, findings);
            // The list rules return their own findings instead of appending to a passed list as
            // the small helpers do, so their results have to be added here.
            findings += checkFilterRanges(video->filters, kind, i);
            findings += checkRetouchIntensities(video->retouch, kind, i);
        } else if (const auto *audio = std::get_if<AddAudioStep>(&step)) {
            const QString kind = QStringLiteral("add_audio");
            checkResource(audio->resource, kind, i, findings);
            checkSpeed(audio->speed, kind, i, findings);
            checkLength(audio->end, audio->duration, kind, i, findings);
        } else if (const auto *image = std::get_if<AddImageStep>(&step)) {
            const QString kind = QStringLiteral("add_image");
            checkResource(image->resource, kind, i, findings);
            checkAlpha(image->alpha, kind, i, findings);
            findings += checkRetouchIntensities(image->retouch, kind, i);
        } else if (const auto *text = std::get_if<AddTextStep>(&step)) {
            checkText(text->text, QStringLiteral("add_text"), i, findings);
            checkFontSize(text->fontSize, QStringLiteral("add_text"), true, i, findings);
        } else if (const auto *sticker = std::get_if<AddStickerStep>(&step)) {
            checkResource(sticker->resource, QStringLiteral("add_sticker"), i, findings);
        } else if (const auto *caption = std::get_if<AddCaptionStep>(&step)) {
            checkText(caption->text, QStringLiteral("add_caption"), i, findings);
            checkFontSize(caption->fontSize, QStringLiteral("add_caption"), false, i, findings);
        } else if (const auto *unknown = std::get_if<UnknownDraftStep>(&step)) {
            QString message = QStringLiteral("Unknown step type: ") + unknown->command;
            // Without an error the command itself was not recognised and the general message
            // stands. With one, the decode error replaces it, as in "add_text: ..." for a failed
            // add_text, and for add_video a layout preset hint takes precedence when there is one.
            if (unknown->error) {
                const auto hint = unknown->command == QLatin1String("add_video") ? layoutPresetDecodeHint(*unknown->error) : std::nullopt;
                message = hint ? *hint : unknown->command + QStringLiteral(": ") + *unknown->error;
            }
            findings.append(finding(Severity::error, message, i));
        }
    }
    return findings;
}

// An unset list is treated like an empty one. Each filter type has its own limits, which are
// widened by the tolerance on both sides, and one filter can give two findings: one for its value
// and one for the vignette's second value.
ValidationFindings checkFilterRanges(const std::optional<QList<VideoFilterModel>> &filters, const QString &stepKind, qsizetype stepIndex)
{
    ValidationFindings findings;
    for (const VideoFilterModel &filter : filters.value_or(QList<VideoFilterModel>{})) {
        const auto [minimum, maximum] = VideoFilterModel::valueRange(filter.type);
        if (filter.value < minimum - tolerance || filter.value > maximum + tolerance) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 filter '%2' value must be within [%3, %4] (got %5)")
                                        .arg(stepKind, VideoFilterModel::displayName(filter.type), formatDouble(minimum),
                                             formatDouble(maximum), formatDouble(filter.value)),
                                    stepIndex));
        }
        // The lower limit is 0.1 less the tolerance, written out as 0.099999. Other filter types
        // may carry a secondary value without it being checked, and a vignette without one is
        // accepted.
        if (filter.type == VideoFilterModel::FilterType::vignette && filter.secondaryValue
            && (*filter.secondaryValue < 0.099999 || *filter.secondaryValue > 1 + tolerance)) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 filter 'Vignette' Softness must be within [0.1, 1.0] (got %2)")
                                        .arg(stepKind, formatDouble(*filter.secondaryValue)),
                                    stepIndex));
        }
    }
    return findings;
}

// Unlike filters, retouch entries share one range, 0 to 1, whatever their type. Two entries of the
// same type are judged separately, so both can be reported.
ValidationFindings checkRetouchIntensities(const std::optional<QList<BeautyFilterModel>> &retouch, const QString &stepKind,
                                          qsizetype stepIndex)
{
    ValidationFindings findings;
    for (const BeautyFilterModel &entry : retouch.value_or(QList<BeautyFilterModel>{})) {
        if (entry.intensity < -tolerance || entry.intensity > 1 + tolerance) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 retouch '%2' intensity must be within [0.0, 1.0] (got %3)")
                                        .arg(stepKind, BeautyFilterModel::displayName(entry.type), formatDouble(entry.intensity)),
                                    stepIndex));
        }
    }
    return findings;
}

// Returns nothing when the error does not mention the layout preset, which tells checkStepFields
// to fall back to its plain message. The match is made on a lowercased copy, but the original
// error is what gets quoted.
std::optional<QString> layoutPresetDecodeHint(const QString &error)
{
    const QString lowered = error.toLower();
    if (!lowered.contains(QLatin1String("videolayoutpreset")) && !lowered.contains(QLatin1String("layout_preset"))
        && !lowered.contains(QLatin1String("layoutpreset")))
        return std::nullopt;
    // This case must come before the general one: "native" is a fit_mode value, so listing the
    // valid presets alone would not tell the user where it belongs.
    if (lowered.contains(QLatin1String("native"))) {
        return QStringLiteral("add_video: `layout_preset` cannot be `native`. Intrinsic sizing is `fit_mode: native` (commonly "
                              "with `layout_preset: full`). `layout_preset` only accepts: %1. Original decode message: %2")
            .arg(layoutPresetChoicesText(), error);
    }
    return QStringLiteral("add_video: invalid `layout_preset`. Use one of: %1. Original decode message: %2").arg(layoutPresetChoicesText(), error);
}

// Gives the type and name that identify the track a step lands on. Step types without a branch
// here, add_caption among them, return nothing, and checkZIndexConsistency then passes over them.
std::optional<std::pair<AssetModelType, QString>> stepTrackKey(const DraftStepType &step)
{
    const auto key = [](AssetModelType type, const std::optional<QString> &name, const char *fallback) {
        // A missing name and a blank one both end up on the type's default track, and " main " is
        // the same track as "main". Without the trimming, two spellings of one track would escape
        // comparison.
        const QString cleaned = name ? trimmed(*name) : QString();
        return std::make_optional(std::make_pair(type, cleaned.isEmpty() ? QString::fromLatin1(fallback) : cleaned));
    };
    if (const auto *s = std::get_if<AddVideoStep>(&step))
        return key(AssetModelType::video, s->trackName, "video");
    if (const auto *s = std::get_if<AddAudioStep>(&step))
        return key(AssetModelType::audio, s->trackName, "audio");
    if (const auto *s = std::get_if<AddImageStep>(&step))
        return key(AssetModelType::image, s->trackName, "image");
    if (const auto *s = std::get_if<AddTextStep>(&step))
        return key(AssetModelType::text, s->trackName, "text_main");
    if (const auto *s = std::get_if<AddStickerStep>(&step))
        return key(AssetModelType::sticker, s->trackName, "sticker_main");
    return std::nullopt;
}

// The first step that sets a z_index on a track fixes the value for that track, and later steps
// are compared with it, not with each other. With 1, 2, 2 on one track, steps 1 and 2 are both
// reported against step 0.
ValidationFindings checkZIndexConsistency(const QList<DraftStepType> &steps)
{
    ValidationFindings findings;
    QHash<QString, std::pair<double, qsizetype>> firstSeen;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const DraftStepType &step = steps.at(i);
        const auto track = stepTrackKey(step);
        // The requires test is settled at compile time for each payload type, so a step type that
        // gains a zIndex member is read here without a new branch. Payloads without the member
        // yield an empty optional.
        const std::optional<double> z = std::visit(
            [](const auto &payload) -> std::optional<double> {
                if constexpr (requires { payload.zIndex; })
                    return payload.zIndex;
                else
                    return std::nullopt;
            },
            step);
        // A step that leaves z_index out neither fixes nor contradicts the track's value.
        if (!track || !z)
            continue;
        // The type is part of the key, so an audio and a video track that are both named "main" do
        // not conflict.
        const QString key = toRaw(track->first) + QStringLiteral("::") + track->second;
        const auto found = firstSeen.constFind(key);
        if (found == firstSeen.constEnd()) {
            firstSeen.insert(key, {*z, i});
        } else if (found->first != *z) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("Track '%1' has conflicting z_index values; previously saw %2 at step %3, but "
                                                   "current step specifies %4.")
                                        .arg(key, formatDouble(found->first), QString::number(found->second),
                                             formatDouble(*z)),
                                    i));
        }
    }
    return findings;
}

// Looks at video, audio and image steps only. A resource may point to a declared asset or to a
// pipeline output, so both kinds of name count as known. RuleFindings receives the limit on
// message length and is asked for room before the long undefined-reference messages are built.
ValidationFindings checkAssetReferences(const DraftDocument &document, qsizetype maxMessageCharacters)
{
    const QHash<QString, QString> values = document.assetPathsByName();
    QSet<QString> known;
    for (const AssetDeclaration &declaration : document.assetDeclarations)
        known.insert(declaration.name);
    for (const AssetDeclaration &declaration : document.pipelineDeclarations)
        known.insert(declaration.name);
    // Written out once, on the first undefined reference: every such message lists all names.
    std::optional<QString> available;
    RuleFindings findings(QStringLiteral("asset reference"), maxMessageCharacters);
    for (qsizetype i = 0; i < document.steps.size(); ++i) {
        const DraftStepType &step = document.steps.at(i);
        QString kind;
        QString resource;
        if (const auto *s = std::get_if<AddVideoStep>(&step))
            kind = QStringLiteral("add_video"), resource = s->resource;
        else if (const auto *s = std::get_if<AddAudioStep>(&step))
            kind = QStringLiteral("add_audio"), resource = s->resource;
        else if (const auto *s = std::get_if<AddImageStep>(&step))
            kind = QStringLiteral("add_image"), resource = s->resource;
        else
            continue;
        const QString value = trimmed(resource);
        if (value.isEmpty()) {
            findings.append(finding(Severity::error, kind + QStringLiteral(" has empty resource - asset reference could not be resolved"), i));
            continue;
        }
        // Anything without the prefix is not an asset reference, so there is no name to look up.
        if (!value.startsWith(QLatin1String("$assets.")))
            continue;
        // The prefix "$assets." is 8 characters long, so "$assets.intro" leaves "intro". The two
        // must change together.
        const QString name = value.mid(8);
        if (!known.contains(name)) {
            // Leaves the whole loop, not just this step, once the limit is reached; later steps
            // are then not examined.
            if (!findings.listsMore())
                break;
            if (!available)
                available = sortedNames(known.values());
            // The multi-argument arg() fills its placeholders in one pass, so a "%1" inside a
            // user's asset name is printed as it stands. Chained calls would replace it.
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 references undefined asset '$assets.%2'. Available: %3").arg(kind, name, *available), i));
        } else if (values.contains(name) && trimmed(values.value(name)).isEmpty()) {
            findings.append(finding(Severity::error, QStringLiteral("%1 references asset '%2' which has an empty value").arg(kind, name), i));
        }
    }
    return findings.take();
}

// Repeated asset names are reported once, at their first position, while each pipeline declaration
// is tested on its own, so a bad pipeline key used twice gives two findings.
ValidationFindings checkDeclarationIdentifiers(const DraftDocument &document)
{
    // Static, so the pattern is built on the first call only. It takes ASCII letters, digits and
    // underscores: "bg_music" and "_a1" match, while "1st", "my-clip" and an empty name do not.
    static const QRegularExpression identifier(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    ValidationFindings findings;
    QStringList assetNames;
    QSet<QString> seen;
    for (const AssetDeclaration &declaration : document.assetDeclarations) {
        if (!seen.contains(declaration.name)) {
            seen.insert(declaration.name);
            assetNames.append(declaration.name);
        }
    }
    for (const QString &name : assetNames) {
        if (!identifier.match(name).hasMatch())
            findings.append(finding(Severity::error,
                                    QStringLiteral("Asset key '%1' must be a simple identifier (letters, numbers, underscore only, "
                                                   "starting with letter or underscore). Examples: video_1, mainAudio, bg_music")
                                        .arg(name),
                                    std::nullopt));
    }
    for (const AssetDeclaration &declaration : document.pipelineDeclarations) {
        if (!identifier.match(declaration.name).hasMatch())
            findings.append(finding(Severity::error,
                                    QStringLiteral("Pipeline key '%1' must be a simple identifier (letters, numbers, underscore "
                                                   "only, starting with letter or underscore). Examples: cleaned_audio, processed_video")
                                        .arg(declaration.name),
                                    std::nullopt));
    }
    return findings;
}

// The index in these findings is the position in segments, not in the draft's steps. A segment is
// passed over when it is neither video nor audio, has no asset key, or has an asset that is not in
// the map or has no positive duration to compare with.
ValidationFindings checkSourceWithinAsset(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey)
{
    ValidationFindings findings;
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &clip = segments.at(p);
        if (!clip.isVideoOrAudio() || !clip.assetKey)
            continue;
        const AssetModel *const found = assetsByKey.value(*clip.assetKey);
        if (!found)
            continue;
        const AssetModel &asset = *found;
        // Written as a negation so that a NaN duration is skipped together with zero and negative
        // ones.
        if (!(asset.duration > 0))
            continue;
        // An explicit source end wins. Otherwise it follows from the time on the timeline and the
        // speed: a start of 2 s, a duration of 4 s and a speed of 1.5 read up to 8 s. The floor
        // under the speed keeps a zero or negative one from putting the end before the start.
        const double sourceEnd = clip.sourceEnd.value_or(clip.sourceStart + clip.duration * std::max(clip.speed, tolerance));
        const QString type = toRaw(clip.type);
        // One millisecond of slack, wider than the tolerance above: for a 10 s asset an end of
        // 10.0005 passes and 10.002 is an error.
        if (sourceEnd > asset.duration + 0.001) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 segment on track '%2' requires source content from %3s to %4s, but the asset "
                                                   "'%5' is only %6s long. The segment will fail to extract frames beyond the asset duration.")
                                        .arg(type, clip.trackName, formatFixed(clip.sourceStart, 3), formatFixed(sourceEnd, 3),
                                             asset.displayFileName(), formatFixed(asset.duration, 3)),
                                    p));
        }
        // Tested separately from the end, so a segment can be reported for both.
        if (clip.sourceStart < 0) {
            findings.append(finding(Severity::error,
                                    QStringLiteral("%1 segment on track '%2' has negative sourceStart (%3s). Source times must be >= 0.")
                                        .arg(type, clip.trackName, formatFixed(clip.sourceStart, 3)),
                                    p));
        }
    }
    return findings;
}

} // namespace quorvel
