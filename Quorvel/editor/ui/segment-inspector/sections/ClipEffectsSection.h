#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class SegmentInspectorView;

// The rules of the clip-effect rows, with D the segment's duration.
namespace ClipEffectEditing {

// Starts within this of each other keep their list order.
inline constexpr double startTieTolerance = 0.0001;

// The rows by start time, ties (within 1e-4 s) in list order: the display and commit order.
QList<ClipEffectEditor> sorted(const QList<ClipEffectEditor> &editors);
// At the playhead's place in the clip, pulled back so the kind's default length fits, never
// before 0.
double defaultStart(ClipEffectType type, double segmentDuration, double segmentStart, double playhead);
// A new row and effect id, the kind's default length and strength 0.5.
ClipEffectEditor make(ClipEffectType type, double startTime);
// The time left after the row's start, never negative.
double availableDuration(const ClipEffectEditor &editor, double segmentDuration);
// The length as a share (0…1) of the time left; 0 when none is left.
double durationFraction(const ClipEffectEditor &editor, double segmentDuration);
// A new start in 0…D; the length keeps its share of the time left.
ClipEffectEditor withStart(ClipEffectEditor editor, double start, double segmentDuration);
ClipEffectEditor withDuration(ClipEffectEditor editor, double seconds, double segmentDuration);
ClipEffectEditor withDurationFraction(ClipEffectEditor editor, double fraction, double segmentDuration);
ClipEffectEditor withStrength(ClipEffectEditor editor, double strength);
// The effects the rows stand for, in the rows' order.
QList<ClipEffectModel> models(const QList<ClipEffectEditor> &editors);

} // namespace ClipEffectEditing

// The Effects section: its header (the "Add Effect" menu, "Clear All" while there are rows) and
// one card per row with Start, Duration and Strength. It keeps no values: it shows the rows it is
// given and reports every change through its callbacks; a card keeps its place by row id.
class SegmentInspectorClipEffectsSectionView : public QWidget {
    Q_OBJECT
public:
    using Reader = std::function<double(const ClipEffectEditor &)>;
    using Writer = std::function<void(const QUuid &, double)>;

    struct Config {
        std::function<QList<ClipEffectEditor>()> editors;
        std::function<double()> segmentDuration;
        std::function<bool()> isEditable;
        std::function<void(ClipEffectType)> onAddEffect;
        std::function<void()> onClearAll;
        std::function<void(const ClipEffectEditor &)> onRemoveEffect;
        Reader startTimeForEditor;
        Reader durationForEditor;
        Reader durationFractionForEditor;
        Reader strengthForEditor;
        Reader availableDurationForEditor;
        Writer onStartChanged;
        Writer onDurationChanged;
        Writer onDurationFractionChanged;
        Writer onStrengthChanged;
        std::function<void()> onCommit;
    };

    explicit SegmentInspectorClipEffectsSectionView(Config config, QWidget *parent = nullptr);

    // Reads the rows and values again.
    void refresh();

    QToolButton *addEffectButton() const { return m_addEffect; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    // The cards in display order.
    QList<QWidget *> cards() const;
    QWidget *card(const QUuid &rowID) const { return m_cards.value(rowID); }

private:
    Config m_config;
    QToolButton *m_addEffect = nullptr;
    QPushButton *m_clearAll = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QHash<QUuid, QWidget *> m_cards;
    QList<QUuid> m_order;
};

// The inspector's side of the section: its rows in the inspector's state, the operations behind
// the section's callbacks, and the commit "Update Clip Effects" with its check for effects
// changed elsewhere.
class ClipEffectsSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString updatedElsewhereToast =
        QStringLiteral("Clip effects were updated elsewhere — inspector synced to the timeline.");

    ClipEffectsSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    SegmentInspectorClipEffectsSectionView *sectionView() const { return m_sectionView; }

    void addClipEffect(ClipEffectType type);
    void clearAllClipEffects();
    void removeClipEffect(const ClipEffectEditor &editor);
    // Changes the row with that id in place; nothing for an id not in the list.
    void updateClipEffectEditor(const QUuid &id, const std::function<ClipEffectEditor(ClipEffectEditor)> &change);
    void commitClipEffects();

private:
    ClipEffectEditor current(const ClipEffectEditor &editor) const;

    SegmentInspectorView &m_view;
    SegmentInspectorClipEffectsSectionView *m_sectionView = nullptr;
};

} // namespace quorvel
