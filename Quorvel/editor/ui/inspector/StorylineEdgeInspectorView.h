#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"

#include <QList>
#include <QUuid>

#include <optional>

class QLabel;
class QLineEdit;

namespace quorvel {

class EditorStore;

// The inspector of an edge of the main storyline: an edit point (the clips on its two sides
// touch) or a gap. Its one field is the gap's duration in seconds: typing one at an edit point
// inserts that much space on every track, editing a gap's resizes it (0 closes it) and the clips
// downstream follow. Without the magnetic timeline the duration is shown read-only.
class StorylineEdgeInspectorView : public InspectorContainer {
    Q_OBJECT
public:
    struct SpineClip {
        QUuid id;
        double start = 0;
        double end = 0;
    };

    // Differences up to this are no change: an edge is a gap only when longer.
    static constexpr double gapTolerance = 1e-4;
    static inline const QString invalidDurationToast = QStringLiteral("Enter a gap duration in seconds (0 or more).");

    StorylineEdgeInspectorView(EditorStore &store, const TimelineStorylineEdge &edge, QWidget *parent = nullptr);

    const TimelineStorylineEdge &edge() const { return m_edge; }
    // Another edge selected: the field shows its duration and loses focus.
    void setEdge(const TimelineStorylineEdge &edge);

    QList<SpineClip> spineClips() const;
    double existingGapDuration() const;
    bool isGap() const { return existingGapDuration() > gapTolerance; }
    static bool isMagneticTimelineOn();
    // "Video", "Audio", ... for the segment's type; "Unknown clip" without one.
    QString clipLabel(const std::optional<QUuid> &segmentID) const;

    QString durationInput() const;
    void setDurationInput(const QString &text);
    // Return in the field or the field losing focus.
    void commitDuration();

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *leftValueLabel() const { return m_leftValue; }
    QLabel *rightValueLabel() const { return m_rightValue; }
    QLabel *hintLabel() const { return m_hint; }
    QLineEdit *durationField() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshLabels();
    void showCurrentDuration();

    EditorStore &m_store;
    TimelineStorylineEdge m_edge;
    double m_shownDuration = -1;
    bool m_committing = false;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_leftValue = nullptr;
    QLabel *m_rightValue = nullptr;
    QLabel *m_hint = nullptr;
    QLineEdit *m_field = nullptr;
};

} // namespace quorvel
