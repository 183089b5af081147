#pragma once

// The picture area of an attachment's hover preview: 140 points high on a faint rounded plate.
// Until a thumbnail comes it shows the asset's symbol over "Loading preview…"; then the
// thumbnail, fitted whole and clipped to the plate's corners.

#include <QImage>
#include <QWidget>

namespace quorvel {

class AttachmentPreviewArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int areaHeight = 140;
    static constexpr double cornerRadius = 8;

    explicit AttachmentPreviewArea(QString symbolName, QWidget *parent = nullptr);

    void setThumbnail(QImage thumbnail);
    const QImage &thumbnail() const { return m_thumbnail; }
    // Where the thumbnail is drawn: as large as fits, centred.
    QRectF thumbnailRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbolName;
    QImage m_thumbnail;
};

} // namespace quorvel
