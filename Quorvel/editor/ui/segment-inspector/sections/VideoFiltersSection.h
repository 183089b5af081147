#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace quorvel {

class SegmentInspectorView;

// The colour and look filters of a video segment: one card per filter (type picker, remove,
// strength, value and "Reset", the vignette's softness, the blur note) under a header with
// "Auto" (Auto Tune), "Add Filter" and "Clear All". Every completed edit writes the whole list
// as one "Update Video Filters"; a slider drag writes once, when it ends.
class VideoFiltersSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString autoTuneMissingAssetMessage = QStringLiteral("Auto Tune failed: missing video asset.");
    static inline const QString autoTuneFrameReadMessage = QStringLiteral("Auto Tune failed: couldn't read a video frame.");

    explicit VideoFiltersSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    void addVideoFilter(VideoFilterModel::FilterType type);
    void clearVideoFilters();
    void removeVideoFilter(const QUuid &id);
    void setVideoFilterType(VideoFilterModel::FilterType type, const QUuid &id);
    void setVideoFilterValue(double value, const QUuid &id);
    void setVideoFilterSecondaryValue(double value, const QUuid &id);
    void resetVideoFilter(const QUuid &id);
    void commitVideoFilters();

    void autoTuneVideoFilters();
    // The end of a run for `segmentID`: its filters, or none when no frame could be read.
    void finishAutoTune(const std::optional<QList<VideoFilterModel>> &filters, const QUuid &segmentID);

    QPushButton *autoButton() const { return m_header.autoButton; }
    QWidget *progress() const { return m_header.progress; }
    QToolButton *addMenuButton() const { return m_header.add; }
    QMenu *addMenu() const { return m_header.menu; }
    QPushButton *clearAllButton() const { return m_header.clearAll; }
    QLabel *errorLabel() const { return m_error; }
    const QList<InspectorEffectCard *> &cards() const { return m_cards->cards(); }

private:
    VideoFilterEditor *editor(const QUuid &id);
    InspectorEffectCard *makeCard(const VideoFilterEditor &row);
    void refresh();

    SegmentInspectorView &m_view;
    InspectorEffectListHeader m_header;
    QLabel *m_error = nullptr;
    std::unique_ptr<InspectorEffectCardList> m_cards;
    // The type each card was made for: a new type makes new cards.
    QList<VideoFilterModel::FilterType> m_cardTypes;
};

} // namespace quorvel
