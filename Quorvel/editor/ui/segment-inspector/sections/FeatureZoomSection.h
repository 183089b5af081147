#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvel {

class InspectorSliderRow;
class SegmentInspectorView;
class ZoomPanEditorView;
struct SegmentModel;
struct SegmentInspectorState;
namespace InspectorSectionSupport {
class EditTarget;
}

// A video segment's zoom-and-pan move: the "ZoomPan" switch, its duration, easing, the frame
// being edited, the two locks and the frame editor over a still of the asset. The working values
// live in the inspector's state; a commit writes them as one "Update Feature Zoom" in level or
// rectangle form, or none, unless the stored zoom changed elsewhere since it was read.
class FeatureZoomSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int editorHeight = 220;
    static constexpr double maximumLevel = 5;
    static inline const QString updatedElsewhereToast =
        QStringLiteral("Zoom/Pan was updated elsewhere — inspector synced to the timeline.");
    static inline const QString zeroDurationNote = QStringLiteral("Set a non-zero duration to enable zoom.");

    FeatureZoomSection(SegmentInspectorView &view, InspectorStillLoader::Source stillSource = {},
                       QWidget *parent = nullptr);

    void featureZoomToggleChanged(bool on);
    void setFeatureZoomEnabled(bool on);
    void commitFeatureZoom();
    void clampFeatureZoomState();
    // The switch's and the commit's work, also when it runs after its inspector has gone.
    static void setFeatureZoomEnabled(const InspectorSectionSupport::EditTarget &target, bool on);
    static void commitFeatureZoom(const InspectorSectionSupport::EditTarget &target);
    static void clampFeatureZoomState(SegmentInspectorState &state);
    void applyZoomPanEditorCommit(const SegmentCropRect &start, const SegmentCropRect &end);
    // The six stored zoom fields agree exactly.
    static bool featureZoomFieldsEqual(const SegmentModel &a, const SegmentModel &b);

    QLabel *note() const { return m_note; }
    QWidget *controls() const { return m_controls; }
    InspectorSliderRow *durationRow() const { return m_duration; }
    QPushButton *velocityButton(int index) const { return m_velocityButtons.value(index); }
    QPushButton *frameButton(int index) const { return m_frameButtons.value(index); }
    QCheckBox *aspectLock() const { return m_aspectLock; }
    QCheckBox *centerLock() const { return m_centerLock; }
    ZoomPanEditorView *editor() const { return m_editor; }

private:
    void refresh();
    void velocityDidChange();
    // The duration slider over 0 to the clip's length.
    InspectorSliderRow *makeDurationRow();
    double durationUpperBound() const;

    SegmentInspectorView &m_view;
    InspectorStillLoader::Source m_stillSource;
    QLabel *m_note = nullptr;
    QWidget *m_controls = nullptr;
    InspectorSliderRow *m_duration = nullptr;
    QList<QPushButton *> m_velocityButtons;
    QList<QPushButton *> m_frameButtons;
    QCheckBox *m_aspectLock = nullptr;
    QCheckBox *m_centerLock = nullptr;
    ZoomPanEditorView *m_editor = nullptr;
    int m_shownVelocity = 0;
    double m_durationRowUpper = 0;
};

} // namespace quorvel
