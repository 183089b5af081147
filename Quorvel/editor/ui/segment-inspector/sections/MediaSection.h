#pragma once

#include "Quorvel/editor/store/SegmentDragModes.h"
#include "shared/timeline-model/AssetModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class ClippingBar;
class InspectorLinkText;
class InspectorSliderRow;
class NumericMiniField;
class SegmentInspectorView;

// The values the clip block derives from the inspector's timing fields, and the clamps of its
// commits.
namespace ClipRangeRules {

inline constexpr double minimumClipLength = 0.01;
inline constexpr double minimumSpeed = 0.01;
// The field range when the asset's length is unknown.
inline constexpr double unknownAssetFieldLimit = 3600;

double clipLength(double clipStart, double clipEnd);
// The bar's scale: the asset's length when known, else the clip's own end.
double barUpperBound(double assetDuration, double clipStart, double clipEnd);
std::pair<double, double> fieldRange(double assetDuration, double clipStart, double clipEnd);
QString summaryText(double clipStart, double clipEnd, double assetDuration);

struct Timing {
    double clipStart = 0;
    double clipEnd = 0;
    double speed = 1;
    double durationSeconds = 0;
};
// Clip in at least 0, clip out at least clip in + 0.01, speed at least 0.01; the timeline length.
Timing committed(double clipStart, double clipEnd, double speed);
// A volume below 0 or one that is not a number is 0.
double committedVolume(double volume);

} // namespace ClipRangeRules

// The media rows of a video or audio segment: the linked asset with its preview and replacement,
// the track, the timeline position, volume and speed, and the clip block (drag mode, clip in and
// out, the clipping bar and a summary). Volume commits "Update Volume"; speed and the clip fields
// go through one timing commit that the store fits to the asset and the track.
class MediaSection : public QWidget {
    Q_OBJECT
public:
    enum ClipFocusField { clipIn, clipOut };

    MediaSection(SegmentInspectorView &view, const QString &title, QWidget *parent = nullptr);
    ~MediaSection() override;

    void commitVolume();
    void commitTiming();
    void moveClipWindow(double start, double clipLength);
    void setTrimDragMode(int mode);
    void previewLinkedAsset();
    double linkedAssetDuration() const;
    // Opens "Select Asset" for this segment (under the test harness with a testing hook, only
    // arms the hook's pick); a pick links the asset only while the inspector still shows the
    // segment it was opened for.
    void presentAssetPicker();
    void applySelectedAsset(const AssetModel &asset, const QUuid &segmentID);
    QWidget *assetPickerPanel() const { return m_assetPickerPanel; }
    void closeAssetPicker();

    QLabel *notLinkedLabel() const { return m_notLinked; }
    InspectorLinkText *assetNameButton() const { return m_assetName; }
    QToolButton *swapButton() const { return m_swap; }
    QLabel *trackLabel() const { return m_track; }
    QLabel *timelineLabel() const { return m_timeline; }
    InspectorSliderRow *volumeRow() const { return m_volume; }
    InspectorSliderRow *speedRow() const { return m_speed; }
    NumericMiniField *clipInField() const { return m_clipIn; }
    NumericMiniField *clipOutField() const { return m_clipOut; }
    ClippingBar *clippingBar() const { return m_bar; }
    QLabel *summaryLabel() const { return m_summary; }
    // The "Clip" / "Speed" segments of the drag mode, video and audio segments only.
    QWidget *dragModePicker() const { return m_dragMode; }
    QAbstractButton *dragModeSegment(SegmentDragModes::DragMode mode) const;
    QWidget *previewWindow() const { return m_previewWindow; }

private:
    QWidget *assetRow();
    QWidget *clipBlock();
    void refresh();
    void refreshClipFields();

    SegmentInspectorView &m_view;
    QLabel *m_notLinked = nullptr;
    QWidget *m_linkedRow = nullptr;
    InspectorLinkText *m_assetName = nullptr;
    QToolButton *m_swap = nullptr;
    QLabel *m_track = nullptr;
    QLabel *m_timeline = nullptr;
    InspectorSliderRow *m_volume = nullptr;
    InspectorSliderRow *m_speed = nullptr;
    QWidget *m_dragMode = nullptr;
    QButtonGroup *m_dragModes = nullptr;
    NumericMiniField *m_clipIn = nullptr;
    NumericMiniField *m_clipOut = nullptr;
    ClippingBar *m_bar = nullptr;
    QLabel *m_summary = nullptr;
    std::optional<int> m_focusedClipField;
    double m_dragClipLength = ClipRangeRules::minimumClipLength;
    QPointer<QWidget> m_previewWindow;
    QPointer<QWidget> m_assetPickerPanel;
};

} // namespace quorvel
