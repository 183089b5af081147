#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QAbstractButton>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace quorvel {

class SegmentInspectorView;

// The tile that draws one layout preset: the preset's part of a 16:9 frame, filled with the
// accent colour when selected.
class LayoutPresetGridCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tileWidth = 56;
    static constexpr int tileHeight = 40;
    static constexpr double contentInset = 5;

    LayoutPresetGridCell(VideoLayoutPreset preset, bool isSelected, std::function<void()> onTap,
                         QWidget *parent = nullptr);

    VideoLayoutPreset preset() const { return m_preset; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    static QString presetLabel(VideoLayoutPreset preset);
    // The preset's part of the unit frame (origin top-left).
    static QRectF normalizedRect(VideoLayoutPreset preset);
    // The 16:9 frame inside the tile's inset area, and the preset's region in it, in tile points.
    QRectF frameRect() const;
    QRectF regionRect() const;

    QSize sizeHint() const override { return {tileWidth, tileHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoLayoutPreset m_preset;
    bool m_isSelected = false;
};
namespace InspectorSectionSupport {
class EditTarget;
}

// The Layout block of a video segment's Video section: "Source size", the Shape grid of nine
// presets and the Fill / Fit / Stretch control. Every choice commits "Update Video Layout" one
// turn later, the defaults stored as absent values.
class VideoLayoutSection : public QWidget {
    Q_OBJECT
public:
    static const QList<QList<VideoLayoutPreset>> &layoutPresetRows();
    static QString fitModeHelpText(VideoFitMode mode);

    VideoLayoutSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    bool usesSourceSize() const;
    void setUsesSourceSize(bool on);
    void selectLayoutPreset(VideoLayoutPreset preset);
    void selectFitMode(VideoFitMode mode);
    void commitVideoLayout();
    // The commit, also when it runs after its inspector has gone.
    static void commitVideoLayout(const InspectorSectionSupport::EditTarget &target);

    QCheckBox *sourceSizeSwitch() const { return m_sourceSize; }
    LayoutPresetGridCell *cell(VideoLayoutPreset preset) const;
    QPushButton *fitModeButton(VideoFitMode mode) const;
    QWidget *shapeRow() const { return m_shapeRow; }
    QWidget *fitRow() const { return m_fitRow; }

private:
    void refresh();
    void scheduleCommit();

    SegmentInspectorView &m_view;
    QCheckBox *m_sourceSize = nullptr;
    QWidget *m_shapeRow = nullptr;
    QWidget *m_fitRow = nullptr;
    QList<LayoutPresetGridCell *> m_cells;
    QList<QPushButton *> m_fitButtons;
};

} // namespace quorvel
