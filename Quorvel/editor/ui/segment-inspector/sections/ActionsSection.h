#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quorvel {

class SegmentInspectorView;

// The last section of an image segment: "Convert to video", which adds a one-second video made
// from the segment's image to the project's assets (the segment keeps showing the image), and
// the feedback line the inspector's tools share. One tool runs at a time per inspector.
class ActionsSection : public QWidget {
    Q_OBJECT
public:
    explicit ActionsSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    // The project asset of the segment, when it is an image.
    std::optional<AssetModel> imageAssetForSegment() const;
    bool isToolActionRunning() const;
    void convertImageSegmentToVideo();
    void finishImageToVideoConversion(const QUuid &segmentID, const QString &message, bool isError);

    QPushButton *convertButton() const { return m_convert; }
    // The button's label: its text, the film symbol (idle) and the spinner (converting).
    QLabel *convertButtonText() const { return m_convertText; }
    QLabel *convertButtonSymbol() const { return m_convertSymbol; }
    QWidget *convertButtonSpinner() const { return m_convertSpinner; }
    QLabel *feedbackLabel() const { return m_feedback; }

private:
    void refresh();

    SegmentInspectorView &m_view;
    QPushButton *m_convert = nullptr;
    QLabel *m_convertSymbol = nullptr;
    QWidget *m_convertSpinner = nullptr;
    QLabel *m_convertText = nullptr;
    QLabel *m_feedback = nullptr;
};

} // namespace quorvel
