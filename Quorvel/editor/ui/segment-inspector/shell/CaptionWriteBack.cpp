/*
 * Writes the inspector's caption drafts to the store and loads the stored result back into the
 * editors. Words with timing and effects are applied separately. Each apply builds a complete
 * transcript from its own drafts and takes the rest from the base segment, so neither writes the
 * other's pending edits. A refused write returns false before anything is reloaded, which leaves
 * the rows as they were. CaptionConfirmations shows a message for each kind of apply and clears it
 * after a delay unless a newer one has taken its place.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel {

namespace CaptionWriteBack {

namespace {

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// The typed language probability, clamped into 0…1; none when blank or not a number.
std::optional<double> parsedProbability(const QString &text)
{
    const std::optional<double> value = parseCLocaleDouble(text.trimmed());
    if (!value || std::isnan(*value))
        return std::nullopt;
    // A typed 1.7 becomes 1. The check above stops only NaN, so an infinity would end at the
    // nearer limit.
    return std::clamp(*value, 0.0, 1.0);
}

// The stored probability while its text is left as shown (two decimals, or the three a refresh
// shows), so an apply that did not touch it keeps it whole; else the typed one.
std::optional<double> keptOrParsedProbability(const QString &text, std::optional<double> stored)
{
    const QString typed = text.trimmed();
    // With 0.98765 stored, a field reading 0.99 or 0.988 gives back 0.98765, while a typed 0.98 is
    // parsed as a new value.
    if (stored && (typed == formatFixed(*stored, 2) || typed == formatFixed(*stored, 3)))
        return stored;
    return parsedProbability(typed);
}

// A segment without a caption and a caption without effects give the same empty list, so callers
// that must tell them apart check the caption themselves.
QList<CaptionEffectPreset> effectsOf(const SegmentModel &segment)
{
    return segment.caption ? segment.caption->effects : QList<CaptionEffectPreset>();
}

} // namespace

// Stricter than captionWordModelsFromEditors, which keeps every row: blank text or a non-finite
// time drops the word here. Reversed times are swapped, so 2.0 and 1.5 become 1.5…2.0.
std::optional<CaptionWordModel> captionWordModel(const CaptionWordEditor &editor)
{
    const QString text = editor.text.trimmed();
    if (text.isEmpty() || !std::isfinite(editor.start) || !std::isfinite(editor.end))
        return std::nullopt;
    return CaptionWordModel{text, std::min(editor.start, editor.end), std::max(editor.start, editor.end),
                            CaptionWordEdits::parsedSpeaker(editor.speaker),
                            editor.confidenceValue()};
}

// A window past the last word is pulled back onto it, whereas makeCaptionRenderGroupEditors drops
// such a group. With 3 words, 4…6 becomes 2…2. Results can therefore overlap, and
// applyCaptionWordsAndTiming passes them through sanitizeCaptionRenderGroups before writing.
QList<CaptionRenderGroupModel> captionRenderGroupModels(const QList<CaptionRenderGroupEditor> &windows,
                                                        const QList<CaptionWordModel> &words)
{
    QList<CaptionRenderGroupModel> groups;
    const qint64 count = words.size();
    if (count == 0)
        return groups;
    for (const CaptionRenderGroupEditor &window : windows) {
        const qint64 start = std::min(std::max<qint64>(window.startWordIndex, 0), count - 1);
        const qint64 end = std::min(std::max(window.endWordIndex, start), count - 1);
        groups.append({window.id, start, end, window.alignment});
    }
    return groups;
}

namespace {

// "Update Caption" through the one way in for edits. A segment gone from the store has nothing
// to write (its refresh then fails); false only when the store refused the edit.
bool writeCaption(SegmentInspectorView &view, const std::optional<QString> &text,
                  const std::optional<CaptionTranscriptModel> &caption)
{
    if (!view.store().segment(view.segmentID()))
        return true;
    return view.commitStoreEdit(
        [&](EditorStore &store, const QUuid &id) { store.segmentEdits().updateCaption(id, text, caption); },
        SegmentInspectorView::WhenRefused::keepEdits);
}

} // namespace

// Prefers the stored segment, so that fields an apply carries over come from the store's current
// copy. The inspector's own copy serves only when the segment is gone.
SegmentModel baseSegment(const SegmentInspectorView &view)
{
    return view.store().segment(view.segmentID()).value_or(view.state().segment);
}

// Cleans the drafts, builds the transcript, writes it and reloads the editors. The language,
// probability and transcription ID fields are rewritten in cleaned form even if the store then
// refuses, while the word and window rows change only on the reload. A segment that is gone still
// returns true, with a toast.
bool applyCaptionWordsAndTiming(SegmentInspectorView &view)
{
    SegmentInspectorState &state = view.state();
    state.selectedCaptionWordGap.reset();
    const std::optional<QString> languageCode = trimmedOrNone(state.captionLanguageCode);
    const SegmentModel base = baseSegment(view);
    const std::optional<double> probability =
        keptOrParsedProbability(state.captionLanguageProbabilityText, base.caption ? base.caption->languageProbability : std::nullopt);
    state.captionLanguageProbabilityText = probability ? formatFixed(*probability, 2) : QString();
    const std::optional<QString> transcriptionID = trimmedOrNone(state.captionTranscriptionID);

    QList<CaptionWordModel> words;
    for (const CaptionWordEditor &editor : state.captionWords)
        if (std::optional<CaptionWordModel> word = captionWordModel(editor))
            words.append(*word);
    // Orders words by time, whatever their row order, and keeps row order for ties. The comparison
    // needs times without NaN to be a valid ordering, which captionWordModel has ensured by
    // dropping non-finite ones.
    std::stable_sort(words.begin(), words.end(), [](const CaptionWordModel &a, const CaptionWordModel &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    QStringList texts;
    for (const CaptionWordModel &word : words)
        texts.append(word.text);
    // The segment's plain text is derived from the words that were kept. Without words it is an
    // empty string, not an absent value.
    const QString text = texts.join(QLatin1Char(' '));
    // Nothing filled in means the caption is written as none. A known provider alone is enough to
    // keep a transcript, even without words.
    const bool isEmpty = state.captionProvider == CaptionTranscriptionModelProvider::unknown && !languageCode
                         && !probability && !transcriptionID && words.isEmpty();
    // Must follow the filtering and sorting, because the windows are clamped to the words that
    // will be written, not to the editor rows.
    const QList<CaptionRenderGroupModel> windows = captionRenderGroupModels(state.captionRenderGroups, words);

    std::optional<CaptionTranscriptModel> caption;
    if (!isEmpty) {
        CaptionTranscriptModel transcript;
        transcript.provider = state.captionProvider;
        transcript.languageCode = languageCode;
        transcript.languageProbability = probability;
        transcript.transcriptionID = transcriptionID;
        // These two fields have no draft in this apply, so they are copied from the base;
        // otherwise the new transcript would erase them. Effect edits not yet applied stay in
        // their own rows.
        if (base.caption) {
            transcript.apiText = base.caption->apiText;
            transcript.effects = base.caption->effects;
        }
        transcript.words = words;
        // A transcript without windows gets the default grouping.
        transcript.renderGroups = windows.isEmpty() ? CaptionRenderGroupModel::defaultGroups(words)
                                                    : sanitizeCaptionRenderGroups(windows, words.size());
        caption = transcript;
    }
    state.captionLanguageCode = languageCode.value_or(QString());
    state.captionTranscriptionID = transcriptionID.value_or(QString());
    EditorStore &store = view.store();
    if (!writeCaption(view, text, caption))
        return false;
    // Reads the segment back so that the editors show what the store holds rather than what was
    // sent.
    if (const std::optional<SegmentModel> stored = store.segment(view.segmentID())) {
        state.segment = *stored;
        state.syncTransformState(*stored);
        syncCaptionState(state, *stored);
    } else {
        store.toasts().show(wordsRefreshFailedToast, toastSeconds);
    }
    view.stateDidChange();
    return true;
}

// Replaces every caption draft except the effect rows, so pending effect edits survive a words
// apply. The word rows get new ids and the windows are rebuilt, so the word, gap and boundary
// selections are cleared at the end.
void syncCaptionState(SegmentInspectorState &state, const SegmentModel &segment)
{
    const auto &caption = segment.caption;
    state.captionProvider = caption ? caption->provider : CaptionTranscriptionModelProvider::unknown;
    state.captionLanguageCode = caption ? caption->languageCode.value_or(QString()) : QString();
    state.captionLanguageProbabilityText = caption && caption->languageProbability
                                               ? formatFixed(*caption->languageProbability, 2)
                                               : QString();
    state.captionTranscriptionID = caption ? caption->transcriptionID.value_or(QString()) : QString();
    state.captionWords = caption ? CaptionWordEdits::makeCaptionWordEditors(caption->words) : QList<CaptionWordEditor>();
    state.syncCaptionTextFromWordEditors();
    // Stored groups win, words without groups get the default grouping, and without words or a
    // caption the list is emptied.
    if (caption && !caption->renderGroups.isEmpty())
        state.captionRenderGroups =
            CaptionWindowEdits::makeCaptionRenderGroupEditors(caption->renderGroups, caption->words.size());
    else if (caption && !caption->words.isEmpty())
        state.captionRenderGroups = CaptionWindowEdits::makeCaptionRenderGroupEditors(
            CaptionRenderGroupModel::defaultGroups(caption->words), caption->words.size());
    else
        state.captionRenderGroups.clear();
    // The segment's own text counts only when there is no caption.
    state.text = caption ? caption->fullText() : segment.text.value_or(QString());
    state.selectedCaptionWordIndex.reset();
    state.selectedCaptionWordGap.reset();
    state.selectedCaptionWindowBoundaryIndex.reset();
}

// Only the first stored effect becomes a row, with a new id each time, so the list holds at most
// one entry.
void syncCaptionEffectEditors(SegmentInspectorState &state, const SegmentModel &segment)
{
    state.captionEffectGroups.clear();
    const QList<CaptionEffectPreset> effects = effectsOf(segment);
    if (!effects.isEmpty())
        state.captionEffectGroups.append(
            {QUuid::createUuid(), effects.first().preset, effects.first().on_change_color.value_or(QString())});
}

// A blank preset name gives nothing. A colour that does not normalise does not reject the row; the
// preset is then kept without a colour. The debug flag affects only the logging, not the result.
std::optional<CaptionEffectPreset> toPreset(const CaptionEffectPresetEditor &editor)
{
    using FeatureFlags::Developer::Logging::Category;
    const bool debug = FeatureFlags::Developer::isDebugLoggingEnabled(Category::timelineUI, false);
    const auto log = [](const QString &line) {
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("SegmentInspectorView"), line);
    };
    if (debug) {
        log(QStringLiteral("[CaptionInspector] CaptionEffectPresetEditor.toPreset() called for effect ")
            + editor.id.toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral("..."));
        log(QStringLiteral("  - selectedPreset: '") + editor.selectedPreset + QLatin1Char('\''));
        log(QStringLiteral("  - onChangeColor: '") + editor.onChangeColor.value_or(QString()) + QLatin1Char('\''));
    }
    const QString preset = editor.selectedPreset.trimmed();
    if (preset.isEmpty()) {
        if (debug)
            log(QStringLiteral("  - \u274C REJECTED: selectedPreset is empty"));
        return std::nullopt;
    }
    const std::optional<QString> colour = InspectorFields::normalizedHexColor(editor.onChangeColor.value_or(QString()));
    if (debug)
        log(QStringLiteral("  - \u2705 ACCEPTED: Prepared preset '") + preset + QStringLiteral("', onChangeColor: ")
            + colour.value_or(QStringLiteral("nil")));
    return CaptionEffectPreset{preset, colour};
}

// Reduces a list to its first preset, with the name trimmed and the colour normalised.
// hasPendingCaptionEffectChanges puts both sides through this form, so outer spaces in a name or
// extra stored presets do not count as a change.
QList<CaptionEffectPreset> normalizedCaptionEffectPresets(const QList<CaptionEffectPreset> &presets)
{
    if (presets.isEmpty())
        return {};
    CaptionEffectPreset first = presets.first();
    first.preset = first.preset.trimmed();
    first.on_change_color = InspectorFields::normalizedHexColor(first.on_change_color.value_or(QString()));
    return {first};
}

// Only the first row counts: if its name is blank the result is empty, whatever later rows hold.
QList<CaptionEffectPreset> captionEffectPresetsFromEditors(const QList<CaptionEffectPresetEditor> &editors)
{
    if (editors.isEmpty())
        return {};
    const std::optional<CaptionEffectPreset> preset = toPreset(editors.first());
    return preset ? normalizedCaptionEffectPresets({*preset}) : QList<CaptionEffectPreset>();
}

bool hasPendingCaptionEffectChanges(const SegmentInspectorView &view)
{
    return normalizedCaptionEffectPresets(effectsOf(baseSegment(view)))
           != captionEffectPresetsFromEditors(view.state().captionEffectGroups);
}

// Without a transcript there is nothing to attach effects to, so this shows a toast and returns
// true with the state untouched. False means only that the store refused the edit.
bool applyCaptionEffects(SegmentInspectorView &view)
{
    const SegmentModel base = baseSegment(view);
    EditorStore &store = view.store();
    if (!base.caption) {
        store.toasts().show(missingTranscriptToast, toastSeconds);
        return true;
    }
    // Starts from a copy of the whole base caption, so words and windows are written back as they
    // were and unapplied word edits stay out.
    CaptionTranscriptModel caption = *base.caption;
    caption.effects = captionEffectPresetsFromEditors(view.state().captionEffectGroups);
    if (!writeCaption(view, caption.fullText(), caption))
        return false;
    if (const std::optional<SegmentModel> stored = store.segment(view.segmentID())) {
        view.state().segment = *stored;
        // Reloads the effect rows alone. A full syncCaptionState here would discard word and
        // window drafts that are still pending.
        syncCaptionEffectEditors(view.state(), *stored);
    } else {
        store.toasts().show(effectsRefreshFailedToast, toastSeconds);
    }
    view.stateDidChange();
    return true;
}

// A blank choice returns an empty list, which means no effect. Otherwise the first row keeps its
// id and colour and only its name changes.
QList<CaptionEffectPresetEditor> selectingCaptionEffectPreset(const QString &value,
                                                              const QList<CaptionEffectPresetEditor> &current)
{
    const QString name = value.trimmed();
    if (name.isEmpty())
        return {};
    CaptionEffectPresetEditor editor =
        current.isEmpty() ? CaptionEffectPresetEditor{QUuid::createUuid(), name, QString()} : current.first();
    editor.selectedPreset = name;
    return {editor};
}

// Sets the colour on the first row, or on a new one. The fallback fills a blank preset name
// because toPreset would drop a nameless row and its colour with it. The colour is kept as given
// here and normalised in toPreset.
QList<CaptionEffectPresetEditor> makeCaptionEffectPresetEditor(const QList<CaptionEffectPresetEditor> &current,
                                                               const QString &color, const QString &fallbackPreset)
{
    CaptionEffectPresetEditor editor =
        current.isEmpty() ? CaptionEffectPresetEditor{QUuid::createUuid(), fallbackPreset, QString()} : current.first();
    const QString own = editor.selectedPreset.trimmed();
    editor.selectedPreset = own.isEmpty() ? fallbackPreset : own;
    editor.onChangeColor = color;
    return {editor};
}

} // namespace CaptionWriteBack

// The view is the QObject parent, so it deletes this object along with itself, and the reference
// in m_view relies on that. The parent link is also how of() finds the object.
CaptionConfirmations::CaptionConfirmations(SegmentInspectorView &view)
    : QObject(&view)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionConfirmations"));
}

// Creates the object on first use and returns the same one afterwards. The search covers direct
// children only, and the new object belongs to the view, so callers must not delete it.
CaptionConfirmations &CaptionConfirmations::of(SegmentInspectorView &view)
{
    if (auto *existing = view.findChild<CaptionConfirmations *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CaptionConfirmations(view);
}

void CaptionConfirmations::show(Kind kind, const QString &message)
{
    SegmentInspectorState &state = m_view.state();
    // Each message gets its own token, so a timer started for an earlier message can tell that it
    // has been replaced.
    const QUuid token = QUuid::createUuid();
    if (kind == Kind::wordsAndTiming) {
        state.wordsAndTimingAppliedToken = token;
        state.wordsAndTimingAppliedMessage = message;
    } else {
        state.effectsAppliedToken = token;
        state.effectsAppliedMessage = message;
    }
    m_view.stateDidChange();
    m_tasks.start([this, kind, token] { return expire(kind, token); });
}

// The arguments are taken by value because the coroutine goes on after show() has returned, when
// references to its locals would dangle.
QCoro::Task<> CaptionConfirmations::expire(Kind kind, QUuid token)
{
    auto wait = sleep(std::chrono::milliseconds(lifetimeMilliseconds), m_tasks.token());
    co_await std::move(wait);
    SegmentInspectorState &state = m_view.state();
    const bool words = kind == Kind::wordsAndTiming;
    // If a second message of the same kind appears while the first still waits, the first timer
    // wakes to a different token and leaves the newer message alone. The two kinds have separate
    // tokens, so they expire independently.
    if ((words ? state.wordsAndTimingAppliedToken : state.effectsAppliedToken) != token)
        co_return;
    (words ? state.wordsAndTimingAppliedMessage : state.effectsAppliedMessage).reset();
    m_view.stateDidChange();
}

} // namespace quorvel
