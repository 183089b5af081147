#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>


namespace quorvel {

class SegmentInspectorView;

// The face-retouch effects of a video or image segment: at most one card per kind (name,
// remove, intensity, value and "Reset") under a header with "Auto" (auto retouch), "Add Effect"
// and "Clear All". Every completed edit writes the whole list through the store's "Update Beauty
// Filters"; auto retouch measures the face on one picture and sets all five effects.
class RetouchSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString noFaceMessage =
        QStringLiteral("No face detected — retouch effects require a visible face.");

    explicit RetouchSection(SegmentInspectorView &view, QWidget *parent = nullptr);
    ~RetouchSection() override;

    void addBeautyFilter(BeautyFilterModel::BeautyEffectType type);
    void clearBeautyFilters();
    void removeBeautyFilter(const QUuid &id);
    void setBeautyFilterIntensity(double intensity, const QUuid &id);
    void resetBeautyFilter(const QUuid &id);
    void commitBeautyFilters();

    void autoRetouch();
    // The middle of the clip's source range (its start for an empty range, 0 when neither is
    // usable), in seconds of the file.
    static double autoRetouchSampleTime(double clipStart, double clipEnd);
    void finishAutoRetouch(const std::optional<QList<BeautyFilterModel>> &result, const QUuid &segmentID);

    QPushButton *autoButton() const { return m_header.autoButton; }
    QWidget *progress() const { return m_header.progress; }
    QToolButton *addMenuButton() const { return m_header.add; }
    QMenu *addMenu() const { return m_header.menu; }
    QPushButton *clearAllButton() const { return m_header.clearAll; }
    QLabel *messageLabel() const { return m_message; }
    const QList<InspectorEffectCard *> &cards() const { return m_cards->cards(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Whether the segment's asset is known to show a face: the retouch help tip's rule.
    bool segmentAssetContainsFace() const;
    void setFaceTipShown(bool shown);
    BeautyFilterEditor *editor(const QUuid &id);
    InspectorEffectCard *makeCard(const BeautyFilterEditor &row);
    void refresh();

    SegmentInspectorView &m_view;
    InspectorEffectListHeader m_header;
    QLabel *m_message = nullptr;
    std::unique_ptr<InspectorEffectCardList> m_cards;
    bool m_setsFaceTip = false;
};

} // namespace quorvel
