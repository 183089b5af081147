/*
 * Brings YAML text written by an AI into the current draft, merging it with local edits when there
 * are any. applyAIGeneratedYAML() leads: it compares a base draft with the host's present one,
 * runs a three-way merge if both their content and their YAML differ, puts the result through
 * semanticValidation() and hands it to applyYAMLToDraft(), which changes the project and then the
 * editor. The merge may suspend, so the draft is read again after each round and the merge
 * repeated if it moved. Draft, project and editor state are reached through the host; refusals
 * travel back as text and not as exceptions.
 */
#include "Quorvel/editor/document/project-yaml/YamlMerging.h"

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/text-merge/CodeDiffEngine.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <exception>

namespace quorvel {

namespace {

using Category = FeatureFlags::Developer::Logging::Category;

const QString kLogCategory = QStringLiteral("ProjectViewModel+YamlMerging");
// These prefixes end in a space because messages are appended to them directly.
const QString kEntry = QStringLiteral("[ProjectViewModel.applyAIGeneratedYAML] ");
const QString kGate = QStringLiteral("[ProjectViewModel.semanticValidation] ");
const QString kApply = QStringLiteral("[ProjectViewModel.applyYAMLToDraft] ");
// Built from kEntry, so it has to stay below it: constants of one source file are initialised from
// top to bottom.
const QString kSeparator = kEntry + QStringLiteral("────────────────────────────────────────────");

void log(const QString &line)
{
    LoggingService::write(LoggingService::LogLevel::info, kLogCategory, line);
}

void debug(Category category, const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(category))
        log(line);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// UTF-8 text of the bytes; empty when there are none or they are not UTF-8.
QString utf8Text(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return {};
    // The decoder is kept as an object for its error flag; QString::fromUtf8() would replace bad
    // bytes silently.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy object, and the conversion to QString does the work. Declared as
    // auto, the text would not be decoded yet when hasError() is asked.
    QString text = decoder.decode(*bytes);
    return decoder.hasError() ? QString() : text;
}

// The error types named here carry a QString description, which is preferred; any other exception
// falls back to what(), read as UTF-8. The pointer form of dynamic_cast gives null on a mismatch,
// so the tests can simply follow one another.
QString describe(const std::exception &error)
{
    if (const auto *import = dynamic_cast<const ImportError *>(&error))
        return import->description();
    if (const auto *merge = dynamic_cast<const CodeDiffEngineError *>(&error))
        return merge->description();
    if (const auto *files = dynamic_cast<const FileSystemError *>(&error))
        return files->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// stepIndex counts from zero and is shown counting from one: index 0 reads "(step 1)". The bullet
// and its space are two characters, which semanticValidation() cuts off again for its log, so a
// change to this prefix needs a change there.
QString YamlMerging::findingLine(const SemanticValidationWarning &finding)
{
    QString line = QStringLiteral("• ") + finding.message;
    if (finding.stepIndex)
        line += QStringLiteral(" (step %1)").arg(*finding.stepIndex + 1);
    return line;
}

namespace {

// Carries all three texts back with the message, so the caller can show or retry the merge without
// serializing again. resolvedYAML stays at its default.
YamlApplicationResult failure(YamlApplicationResult::Kind kind, const QString &base, const QString &ai,
                              const QString &current, const QString &message)
{
    YamlApplicationResult result;
    result.kind = kind;
    result.baseYAML = base;
    result.aiYAML = ai;
    result.currentYAML = current;
    result.errorMessage = message;
    return result;
}

// Leaves kind at its default, which therefore has to stand for success. An empty `resolved` means
// that nothing was applied.
YamlApplicationResult success(const QString &resolved)
{
    YamlApplicationResult result;
    result.resolvedYAML = resolved;
    return result;
}

// Clears the editor's applying state however the application ends.
class ApplyingScope {
public:
    // The flag is raised on construction and lowered in the destructor, so an early return or an
    // exception lowers it too.
    explicit ApplyingScope(YAMLApplicationHost &host) : m_host(host) { m_host.setEditorApplyingYAML(true); }
    ~ApplyingScope()
    {
        debug(Category::projectState, kApply + QStringLiteral("STEP 5: Setting isApplyingYAML = false"));
        m_host.setEditorApplyingYAML(false);
    }
    // A copy would lower the flag when it died, while the first scope was still applying.
    ApplyingScope(const ApplyingScope &) = delete;
    ApplyingScope &operator=(const ApplyingScope &) = delete;

private:
    // Held by reference: the host has to outlive the scope.
    YAMLApplicationHost &m_host;
};

} // namespace

// An empty `merge` selects mergeWithDiff3(), so m_merge can be called without a test.
YamlMerging::YamlMerging(YAMLApplicationHost &host, MergeFunction merge)
    : m_host(host), m_merge(merge ? std::move(merge) : MergeFunction(&YamlMerging::mergeWithDiff3))
{
}

// The texts are taken by value and moved into the job, which therefore owns its bytes while the
// coroutine is suspended.
QCoro::Task<YamlMerging::MergeOutcome> YamlMerging::mergeWithDiff3(QByteArray base, QByteArray alpha, QByteArray gamma)
{
    // Errors are caught on the executor thread, so the outcome always arrives as a value.
    auto work = [base = std::move(base), alpha = std::move(alpha), gamma = std::move(gamma)]() -> MergeOutcome {
        try {
            const CodeDiffEngine::MergeResult result = CodeDiffEngine::mergeTexts(base, alpha, gamma);
            return {result.merged, result.hasConflicts, std::nullopt};
        } catch (const std::exception &error) {
            // hasConflicts is false and the merged text empty here, just as for a clean merge to
            // nothing. Only `failure` tells the two apart, so it has to be tested first.
            return {{}, false, describe(error)};
        }
    };
    MergeOutcome outcome = co_await BlockingExecutor::shared().runBlocking(std::move(work));
    co_return outcome;
}

// The one route from a draft to YAML bytes in this class, so two drafts serialized with the same
// arguments can be compared byte by byte. A failure is logged and becomes nullopt.
std::optional<QByteArray> YamlMerging::yamlData(const Draft &draft, bool finalizedAssetsOnly)
{
    try {
        // Written in the canonical form or not according to the feature flag, which is read anew
        // on each call.
        return YAMLSerialization::serialize(draft, finalizedAssetsOnly, FeatureFlags::canonicalYAMLEnabled());
    } catch (const YAMLSerialization::SerializationError &error) {
        // Caught apart from the rest because describe() has no case for this type and would fall
        // back to what().
        log(QStringLiteral("[ProjectViewModel.yamlData] Warning: Failed to serialize draft to YAML: ") + error.description());
    } catch (const std::exception &error) {
        log(QStringLiteral("[ProjectViewModel.yamlData] Warning: Failed to serialize draft to YAML: ") + describe(error));
    }
    return std::nullopt;
}

// Empty when there is no current draft, when it cannot be serialized and when the bytes do not
// decode; the caller cannot tell these apart.
QString YamlMerging::currentYAMLText(bool finalizedAssetsOnly) const
{
    const std::optional<Draft> current = m_host.currentDraftIncludingEditorState();
    return current ? utf8Text(yamlData(*current, finalizedAssetsOnly)) : QString();
}

// Takes its arguments by value because they must survive the suspension during a merge. Blank
// input and a blank merge result count as success with empty text and leave the draft alone. A
// failed, conflicting or undecodable merge is reported as mergeConflict; a refusal by validation
// or by the applying step itself is reported as semanticValidationError.
QCoro::Task<YamlApplicationResult> YamlMerging::applyAIGeneratedYAML(QString yaml, std::optional<Draft> baseDraft,
                                                                     bool finalizedAssetsOnly, bool overrideWarnings)
{
    debug(Category::opencode, kSeparator);
    debug(Category::opencode, kEntry + QStringLiteral("🔄 Starting YAML application"));
    debug(Category::opencode, kEntry + QStringLiteral("YAML length: %1, base draft: %2")
                                  .arg(yaml.size())
                                  .arg(baseDraft ? QStringLiteral("provided") : QStringLiteral("nil")));
    const QString aiYAML = trimmed(yaml);
    if (aiYAML.isEmpty()) {
        debug(Category::opencode, kEntry + QStringLiteral("⏭️  Empty YAML provided, skipping"));
        log(kEntry + QStringLiteral("Empty YAML provided, skipping"));
        co_return success({});
    }

    const std::optional<Draft> currentDraft = m_host.currentDraftIncludingEditorState();
    const std::optional<QByteArray> currentBytes =
        currentDraft ? yamlData(*currentDraft, finalizedAssetsOnly) : std::optional<QByteArray>();
    // Not const: the merge loop refreshes it, so that a failure reports the draft as last seen.
    QString currentYAML = utf8Text(currentBytes);
    const std::optional<QByteArray> baseBytes =
        baseDraft ? yamlData(*baseDraft, finalizedAssetsOnly) : std::optional<QByteArray>();
    QString baseYAML = utf8Text(baseBytes);
    if (baseYAML.isEmpty())
        baseYAML = currentYAML;

    QString resolved;
    // Drafts can differ in state that the YAML does not carry, so the bytes are compared as well
    // as the drafts. A merge also needs both texts to exist; in every other case the AI's text is
    // taken whole.
    const bool merge = baseDraft && currentDraft && !(*baseDraft == *currentDraft) && baseBytes && currentBytes
                       && *baseBytes != *currentBytes;
    if (!merge) {
        debug(Category::opencode, kEntry + QStringLiteral("📝 No local changes detected, applying YAML directly"));
        resolved = aiYAML;
    } else {
        debug(Category::opencode, kEntry + QStringLiteral("🔀 Local changes detected, performing 3-way merge"));
        debug(Category::opencode, kEntry + QStringLiteral("base=%1 current=%2 ai=%3 bytes")
                                      .arg(baseBytes->size())
                                      .arg(currentBytes->size())
                                      .arg(aiYAML.toUtf8().size()));
        log(kEntry + QStringLiteral("Draft has changed locally, performing 3-way merge"));
        // The local side of the merge. The base stays the same through all rounds, being the
        // common ancestor of the AI's text and of each newer local text.
        QByteArray gamma = *currentBytes;
        // Each round merges against the newest local text. If maxMergeAttempts were 3, an edit
        // during round 1 or 2 would start another round, and an edit during round 3 would end as a
        // conflict. The bound keeps steady editing from holding the loop forever.
        for (int attempt = 1;; ++attempt) {
            auto task = m_merge(*baseBytes, aiYAML.toUtf8(), gamma);
            const MergeOutcome outcome = co_await std::move(task);
            if (outcome.failure) {
                log(kEntry + QStringLiteral("Warning: YAML merge failed: ") + *outcome.failure);
                debug(Category::opencode, kEntry + QStringLiteral("❌ Merge failed with error: ") + *outcome.failure);
                co_return failure(YamlApplicationResult::Kind::mergeConflict, baseYAML, aiYAML, currentYAML,
                                  QStringLiteral("YAML merge failed: ") + *outcome.failure);
            }
            // The merge ran off the UI thread: an edit made meanwhile must not be overwritten.
            const std::optional<Draft> latest = m_host.currentDraftIncludingEditorState();
            const std::optional<QByteArray> latestBytes =
                latest ? yamlData(*latest, finalizedAssetsOnly) : std::optional<QByteArray>();
            // A draft that has gone or no longer serializes compares as empty bytes, and so counts
            // as edited if there was text before.
            const bool editedMeanwhile = latestBytes.value_or(QByteArray()) != gamma;
            // A conflict ends the loop at once, even if the draft was edited meanwhile; only clean
            // merges are tried again.
            if (outcome.hasConflicts || (editedMeanwhile && attempt >= maxMergeAttempts)) {
                currentYAML = utf8Text(latestBytes);
                log(kEntry + QStringLiteral("Warning: YAML merge produced conflicts."));
                debug(Category::opencode, kEntry + QStringLiteral("❌ Merge conflict detected during 3-way merge"));
                co_return failure(YamlApplicationResult::Kind::mergeConflict, baseYAML, aiYAML, currentYAML,
                                  QStringLiteral("YAML merge produced conflicts. Local changes conflict with AI-generated changes."));
            }
            if (editedMeanwhile) {
                // The next round must both merge with and compare against this text. With the old
                // gamma the same edit would be found again each time.
                gamma = latestBytes.value_or(QByteArray());
                currentYAML = utf8Text(latestBytes);
                continue;
            }
            // utf8Text() would turn a decoding error into an empty string, which further down
            // passes for a successful application of nothing.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString mergedText = decoder.decode(outcome.merged);
            if (decoder.hasError()) {
                log(kEntry + QStringLiteral("Warning: Unable to decode merged YAML; returning error."));
                debug(Category::opencode, kEntry + QStringLiteral("❌ Failed to decode merged YAML data"));
                co_return failure(YamlApplicationResult::Kind::mergeConflict, baseYAML, aiYAML, currentYAML,
                                  QStringLiteral("Failed to decode merged YAML data"));
            }
            // Trimmed like the AI's own text, so both branches hand on the same form.
            resolved = trimmed(mergedText);
            debug(Category::opencode, kEntry + QStringLiteral("✅ Merge successful: %1 bytes").arg(outcome.merged.size()));
            break;
        }
    }

    debug(Category::projectState, kEntry + QStringLiteral("Resolved YAML length: %1 bytes").arg(resolved.toUtf8().size()));
    debug(Category::projectState, kEntry + QStringLiteral("Resolved YAML is empty: %1")
                                      .arg(resolved.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    // Reached only after a merge, since blank AI text has returned already. Applying nothing keeps
    // the draft as it is.
    if (resolved.isEmpty()) {
        debug(Category::projectState, kEntry + QStringLiteral("⚠️  Resolved YAML is empty - skipping applyYAMLToDraft()"));
        debug(Category::projectState,
              kEntry + QStringLiteral("   Toast will NOT appear because applyYAMLToDraft() is not called"));
        debug(Category::opencode, kEntry + QStringLiteral("⏭️  No YAML to apply (empty)"));
        debug(Category::opencode, kSeparator);
        co_return success({});
    }

    // Read after the merge, so the assets are the present ones. Nothing from the last look at the
    // draft to the end of the application suspends; a co_await added in between would let an edit
    // slip in and be overwritten.
    const std::optional<Project> project = m_host.currentProject();
    const QList<AssetModel> assets = project ? project->draft.timeline.assets : QList<AssetModel>();
    if (const std::optional<QString> refusal = semanticValidation(resolved, assets, overrideWarnings)) {
        debug(Category::opencode, kEntry + QStringLiteral("❌ Semantic validation failed: ") + *refusal);
        co_return failure(YamlApplicationResult::Kind::semanticValidationError, baseYAML, aiYAML, currentYAML, *refusal);
    }
    debug(Category::opencode, kEntry + QStringLiteral("✅ Semantic validation passed"));
    debug(Category::opencode, kEntry + QStringLiteral("📝 Applying resolved YAML to draft..."));
    debug(Category::projectState, kEntry + QStringLiteral("🔵 About to call applyYAMLToDraft() - toast should appear"));
    if (const std::optional<QString> refusal = applyYAMLToDraft(resolved))
        co_return failure(YamlApplicationResult::Kind::semanticValidationError, baseYAML, aiYAML, currentYAML, *refusal);
    debug(Category::opencode, kEntry + QStringLiteral("✅ YAML successfully applied to draft"));
    debug(Category::opencode, kSeparator);
    debug(Category::projectState, kEntry + QStringLiteral("✅ applyYAMLToDraft() completed"));
    co_return success(resolved);
}

// Returns nullopt when the text may be applied, otherwise the reason for refusing it. The text is
// decoded and turned into segments as a rehearsal: the results serve the checks and are then
// dropped, and no project is changed.
std::optional<QString> YamlMerging::semanticValidation(const QString &yaml, const QList<AssetModel> &assets,
                                                       bool overrideWarnings)
{
    const QString text = trimmed(yaml);
    if (text.isEmpty())
        return QStringLiteral("Empty YAML provided");
    // The encoder reports text that has no UTF-8 form, such as a lone surrogate, where toUtf8()
    // would substitute a character without a word.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray encoded = encoder.encode(text);
    if (encoder.hasError()) {
        log(kGate + QStringLiteral("Warning: Could not encode YAML to UTF-8"));
        return QStringLiteral("Could not encode YAML to UTF-8");
    }
    ComposedDraftDocument decoded;
    try {
        decoded = YAMLImportLogic::decodeComposedDraftDocument(encoded);
    } catch (const std::exception &error) {
        const QString message = QStringLiteral("YAML structure validation failed: ") + describe(error);
        log(kGate + QStringLiteral("⚠️  ") + message);
        return message;
    }
    log(kGate + QStringLiteral("✓ YAML decoded to DraftDocument"));
    YAMLImportLogic::ImportedSteps steps;
    try {
        steps = YAMLImportLogic::makeSteps(decoded.document, {}, assets);
    } catch (const std::exception &error) {
        const QString message = QStringLiteral("Failed to convert YAML steps to segments: ") + describe(error);
        log(kGate + QStringLiteral("⚠️  ") + message);
        return message;
    }
    log(kGate + QStringLiteral("✓ Converted to %1 segments").arg(steps.segments.size()));

    const SemanticValidationResult result =
        validateDraftSemantics(decoded, steps.segments, steps.trackZIndices, assets);
    QStringList errors;
    QStringList warnings;
    // Findings of any other severity neither block nor appear in the message.
    for (const SemanticValidationWarning &finding : result.warnings) {
        if (finding.severity == SemanticValidationWarning::Severity::error)
            errors.append(YamlMerging::findingLine(finding));
        else if (finding.severity == SemanticValidationWarning::Severity::warning)
            warnings.append(YamlMerging::findingLine(finding));
    }
    // Errors refuse the text whatever overrideWarnings says. With one error and two warnings the
    // message counts and lists the error alone.
    if (!errors.isEmpty()) {
        const QString message =
            QStringLiteral("Semantic validation failed with %1 error(s):\n").arg(errors.size()) + errors.join(QLatin1Char('\n'));
        log(kGate + QStringLiteral("⚠️  ") + message);
        return message;
    }
    if (!warnings.isEmpty()) {
        log(kGate + QStringLiteral("ℹ️  %1 warning(s) found:").arg(warnings.size()));
        // mid(2) drops the bullet and space that findingLine() put in front.
        for (const QString &line : warnings)
            log(kGate + QStringLiteral("   ⚠️  ") + line.mid(2));
        // Without the override, two warnings give "Blocked by 2 warning(s)" and their two lines;
        // with it they are only logged and the text passes.
        if (!overrideWarnings) {
            log(kGate + QStringLiteral("🚫 Blocking edit due to %1 warning(s) (override_warnings=false)").arg(warnings.size()));
            return QStringLiteral("Blocked by %1 warning(s). Pass `override_warnings: true` to apply anyway.\n")
                       .arg(warnings.size())
                   + warnings.join(QLatin1Char('\n'));
        }
        log(kGate + QStringLiteral("WOULD_BLOCK_WARNING count=%1 (override_warnings default; warnings would block if default flipped)")
                        .arg(warnings.size()));
    }
    log(kGate + QStringLiteral("✓ Semantic validation passed"));
    return std::nullopt;
}

// Returns nullopt once applied, or the reason for refusing. Whatever can reject the YAML runs
// before the project is mutated, so a refusal leaves no half-applied timeline.
std::optional<QString> YamlMerging::applyYAMLToDraft(const QString &yaml)
{
    const YAMLOrderMetadata order = YAMLOrderMetadata::fromYAMLText(yaml);
    debug(Category::projectState, kApply + QStringLiteral("STEP 1: Setting isApplyingYAML = true"));
    // Lives to the end of the function, so the flag covers the refusals and also the editor update
    // after the mutation.
    const ApplyingScope applying(m_host);
    debug(Category::projectState, kApply + QStringLiteral("STEP 2: Aborting active drags"));
    // The order matters: the drag is ended first, then the editor's state is written to the draft,
    // and only then is the project read, so that it includes that state.
    m_host.abortActiveDrag();
    m_host.syncEditorStoreToDraft();
    const std::optional<Project> project = m_host.currentProject();
    if (!project)
        return QStringLiteral("Current project is unavailable; cannot apply YAML.");

    const QList<AssetModel> assets = project->draft.timeline.assets;
    DraftDocument document;
    YAMLImportLogic::ImportedSteps steps;
    try {
        document = YAMLImportLogic::decodeDraftDocument(yaml);
        debug(Category::yaml, kApply + QStringLiteral("Using %1 existing assets").arg(assets.size()));
        debug(Category::yaml, kApply + QStringLiteral("YAML references %1 asset mappings").arg(document.assetPathsByName().size()));
        steps = YAMLImportLogic::makeSteps(document, {}, assets);
    } catch (const std::exception &error) {
        log(kApply + QStringLiteral("❌ Failed to parse YAML: ") + describe(error));
        return QStringLiteral("YAML parse failed: ") + describe(error);
    }
    reportUnmatchedAssetReferences(document, steps.segments);

    // The lambda refers to locals of this function, so the host has to run it before returning.
    m_host.mutateCurrentProject([&](Project &changed) {
        Draft &draft = changed.draft;
        // The document's duration is not taken: the timeline's own end is the truth.
        if (document.settings.width)
            draft.width = *document.settings.width;
        // A setting that the document leaves out keeps the draft's value: with only a width given,
        // height and fps stay.
        if (document.settings.height)
            draft.height = *document.settings.height;
        // The frame duration is taken only together with fps, so the two always come from the same
        // source.
        if (document.settings.fps) {
            draft.fps = *document.settings.fps;
            draft.frameDuration = document.settings.frameDuration;
        }
        // The whole timeline is replaced, yet the draft's own assets go in as an argument, read
        // before the assignment overwrites them.
        draft.timeline = TrackRowModel::groupSegmentsIntoTracks(steps.segments, draft.timeline.assets,
                                                                steps.trackZIndices.hash(), steps.trackVolumes.hash());
        draft.yamlOrder = order;
        draft.markEdited(QDateTime::currentDateTimeUtc());
        debug(Category::opencode, kApply + QStringLiteral("✅ YAML parsed and applied to draft"));
        debug(Category::opencode, kApply + QStringLiteral("   Segments: %1").arg(steps.segments.size()));
        debug(Category::opencode, kApply + QStringLiteral("   Assets: %1").arg(draft.timeline.assets.size()));
        debug(Category::opencode, kApply + QStringLiteral("   Draft size: %1x%2 @ %3fps").arg(draft.width).arg(draft.height).arg(draft.fps));
    });
    // `project` was fetched before the mutation and does not show it, so the project is fetched
    // again for the editor.
    if (const std::optional<Project> updated = m_host.currentProject())
        m_host.applyTimelineToEditor(updated->draft, agentEditLabel);
    debug(Category::opencode, kApply + QStringLiteral("✅ Atomic sync complete, UI interactions resumed"));
    return std::nullopt;
}

// Only writes to the log. Steps and segments are paired by position, which relies on makeSteps()
// giving one segment, in order, for each known step.
void YamlMerging::reportUnmatchedAssetReferences(const DraftDocument &document, const QList<SegmentModel> &segments)
{
    const QHash<QString, QString> declared = document.assetPathsByName();
    QStringList records;
    qsizetype clip = 0;
    for (const DraftStepType &step : document.steps) {
        // An unknown step is passed over without advancing `clip`. For video, unknown, audio and
        // two segments, the video pairs with segment 0 and the audio with segment 1.
        if (std::holds_alternative<UnknownDraftStep>(step))
            continue;
        // The pairing can no longer be relied on, so the records gathered so far are dropped and
        // only the mismatch is logged.
        if (clip >= segments.size()) {
            log(kApply + QStringLiteral("⚠️ YAML step/segment mismatch (steps=%1, segments=%2). Asset resolution may be incomplete.")
                             .arg(document.steps.size())
                             .arg(segments.size()));
            return;
        }
        const auto record = [&](const QString &prefix, const QString &resource) {
            // A segment with an asset key has found its asset and needs no record.
            if (segments[clip].assetKey)
                return;
            QString resolved = resource;
            const QString assetsPrefix = QStringLiteral("$assets.");
            // With `intro` declared as media/intro.mp4, "$assets.intro" is recorded as
            // "$assets.intro -> media/intro.mp4". An undeclared name, or a reference without the
            // prefix, appears unchanged on both sides.
            if (resource.startsWith(assetsPrefix) && declared.contains(resource.mid(assetsPrefix.size())))
                resolved = declared.value(resource.mid(assetsPrefix.size()));
            records.append(prefix + resource + QStringLiteral(" -> ") + resolved);
        };
        if (const auto *video = std::get_if<AddVideoStep>(&step))
            record(QStringLiteral("video: "), video->resource);
        else if (const auto *audio = std::get_if<AddAudioStep>(&step))
            record(QStringLiteral("audio: "), audio->resource);
        else if (const auto *image = std::get_if<AddImageStep>(&step))
            record(QStringLiteral("image: "), image->resource);
        else if (const auto *sticker = std::get_if<AddStickerStep>(&step))
            record(QStringLiteral("sticker: "), sticker->resource);
        // Counted for every known step, including kinds that name no media, because those take up
        // a segment too.
        ++clip;
    }
    if (records.isEmpty())
        return;
    QString line = kApply + QStringLiteral("⚠️ YAML references %1 media asset(s) that could not be matched to existing assets. ")
                                .arg(records.size())
                   + QStringLiteral("Expected references: $assets.<name>, UUID, or basename. ") + QStringLiteral("Unresolved: ")
                   + records.mid(0, 5).join(QStringLiteral(", "));
    // Seven records list the first five and end in "(+2 more)", which keeps the line short for a
    // long timeline.
    if (records.size() > 5)
        line += QStringLiteral(" (+%1 more)").arg(records.size() - 5);
    log(line);
}

} // namespace quorvel
