#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "platform/foundation/ClockSingleShot.h"

#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;

namespace quorvel {

class CropEditorView;
class SegmentInspectorView;
namespace InspectorSectionSupport {
class EditTarget;
}

// The crop of a video, image or sticker segment: the "Crop" switch and, while it is on, the crop
// editor over a still of the asset with the four edges read out. A finished drag is committed
// 0.06 s later on the process clock as "Update Crop" (a newer drag end replacing a pending one);
// switching off stores no crop at once. The whole frame is stored as no crop.
class CropSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int editorHeight = 220;
    static constexpr std::chrono::milliseconds commitDebounce{60};
    static inline const QString noAssetText = QStringLiteral("No asset linked for this segment.");

    CropSection(SegmentInspectorView &view, InspectorStillLoader::Source stillSource = {}, QWidget *parent = nullptr);

    void cropToggleChanged(bool on);
    void scheduleCropCommit(const SegmentCropRect &rect);
    void commitCrop();
    void cancelPendingCommit();
    bool hasPendingCommit() const { return m_debounce.isActive(); }
    // The asset's metadata gives a width and a height, and width ÷ height is below 0.95.
    static bool isPortraitAsset(const std::optional<AssetModel> &asset);

    CropEditorView *editor() const { return m_editor; }
    // The four readouts in order: X Min, X Max, Y Min, Y Max.
    QList<QLabel *> readouts() const { return m_readouts; }
    QWidget *body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The crop switched off: the whole frame in the state, committed as no crop.
    static void clearCrop(const InspectorSectionSupport::EditTarget &target);
    static void commitCrop(const InspectorSectionSupport::EditTarget &target);
    void refresh();
    void rebuildBody();
    void arrangeForWidth();

    SegmentInspectorView &m_view;
    InspectorStillLoader::Source m_stillSource;
    QWidget *m_body = nullptr;
    CropEditorView *m_editor = nullptr;
    QWidget *m_editorBox = nullptr;
    QWidget *m_readoutGrid = nullptr;
    QList<QLabel *> m_readouts;
    std::optional<QUuid> m_bodyAssetKey;
    bool m_bodyHasAsset = false;
    bool m_portrait = false;
    bool m_sideBySide = false;
    QUuid m_debounceSegmentID;
    ClockSingleShot m_debounce;
};

} // namespace quorvel
