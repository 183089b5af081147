#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

class SegmentInspectorView;
struct SegmentInspectorState;

// Writes the inspector's caption edits back to the caption segment, each as one store edit
// "Update Caption", and reloads the caption state from what was stored.
namespace CaptionWriteBack {

inline const QString wordsRefreshFailedToast = QStringLiteral("Failed to apply caption words/timing (segment refresh failed)");
inline const QString effectsRefreshFailedToast = QStringLiteral("Failed to apply caption effects (segment refresh failed)");
inline const QString missingTranscriptToast = QStringLiteral("Can't apply effects: caption transcript is missing");
inline constexpr double toastSeconds = 2.5;
inline const QString defaultEffectPreset = QStringLiteral("karaoke_highlight");

// A word as it is stored: its trimmed text (none when blank), its times in order (none when one
// is not a finite number), its speaker and confidence read from their texts.
std::optional<CaptionWordModel> captionWordModel(const CaptionWordEditor &editor);
// The windows clamped to the words, ids and alignment kept; none without words.
QList<CaptionRenderGroupModel> captionRenderGroupModels(const QList<CaptionRenderGroupEditor> &windows,
                                                        const QList<CaptionWordModel> &words);

// The words, timing, transcript fields and windows; then the state reloaded from the store.
// False when the store refused the edit (the project is syncing): the editors keep what the user
// made, to be applied again.
bool applyCaptionWordsAndTiming(SegmentInspectorView &view);
// The effect editor's preset; then the effect editor reloaded from the store. False when the
// store refused the edit, the editor left as it was.
bool applyCaptionEffects(SegmentInspectorView &view);
// The transcript fields, word and window editors, text and selections from the segment's caption.
void syncCaptionState(SegmentInspectorState &state, const SegmentModel &segment);
void syncCaptionEffectEditors(SegmentInspectorState &state, const SegmentModel &segment);

// The preset an effect editor stands for: none when its preset name is blank.
std::optional<CaptionEffectPreset> toPreset(const CaptionEffectPresetEditor &editor);
// At most the first preset, its name trimmed and its colour given a "#".
QList<CaptionEffectPreset> normalizedCaptionEffectPresets(const QList<CaptionEffectPreset> &presets);
QList<CaptionEffectPreset> captionEffectPresetsFromEditors(const QList<CaptionEffectPresetEditor> &editors);
// Whether the effect editor differs from the stored effects.
bool hasPendingCaptionEffectChanges(const SegmentInspectorView &view);
// Choosing a preset in the picker: none for an empty name, else one editor with that name.
QList<CaptionEffectPresetEditor> selectingCaptionEffectPreset(const QString &value,
                                                              const QList<CaptionEffectPresetEditor> &current);
// Setting the colour: one editor with the colour as given; a blank preset becomes the fallback.
QList<CaptionEffectPresetEditor> makeCaptionEffectPresetEditor(const QList<CaptionEffectPresetEditor> &current,
                                                               const QString &color, const QString &fallbackPreset);

// The segment the write-backs start from: the store's copy, or the inspector's own.
SegmentModel baseSegment(const SegmentInspectorView &view);

} // namespace CaptionWriteBack

// The two "Applied" confirmations of an inspector, each cleared 1.25 s after its latest showing.
// Lives as a child of the inspector, so its waits end with it.
class CaptionConfirmations : public QObject {
    Q_OBJECT
public:
    enum class Kind { wordsAndTiming, effects };
    static constexpr int lifetimeMilliseconds = 1250;

    static CaptionConfirmations &of(SegmentInspectorView &view);
    void show(Kind kind, const QString &message);

private:
    explicit CaptionConfirmations(SegmentInspectorView &view);
    QCoro::Task<> expire(Kind kind, QUuid token);

    SegmentInspectorView &m_view;
    TaskScope m_tasks{QStringLiteral("CaptionConfirmations")};
};

} // namespace quorvel
