#pragma once

// The picture of one project on its card: the thumbnail over a placeholder coloured by the
// project's key, darkened towards the bottom, with a badge of the project's segment and asset
// counts. It starts from the shared cache's picture and loads one when the card comes into
// view; a card that leaves the view stops waiting (the load still finishes and is cached).

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <optional>

namespace quorvel {

class ProjectThumbnailView : public QWidget {
    Q_OBJECT
public:
    explicit ProjectThumbnailView(Project project, QWidget *parent = nullptr);
    ~ProjectThumbnailView() override;

    const Project &project() const { return m_project; }
    const QString &key() const { return m_key; }
    const std::optional<QImage> &thumbnailImage() const { return m_thumbnailImage; }

    // The card came into view: a picture is loaded unless one is shown. Leaving stops the wait.
    void appear();
    void disappear();
    bool isWaitingForLoad() const { return m_appearance.has_value(); }

    // "<n> segments" over every track, "<n> assets" of the timeline: always the plural form.
    static QString segmentsText(const Project &project);
    static QString assetsText(const Project &project);
    // The placeholder's hue in [0, 1) for a key, stable while the application runs.
    static double placeholderHue(const QString &key);

    QSize sizeHint() const override { return {280, 160}; }

    // How an embedding card frames the view: clipped to a rounded rectangle of this radius (0, the
    // default, keeps the plain bounds) and outlined by a 1-point stroke of a top-leading to
    // bottom-trailing gradient, white 0.15 to white 0.05 at rest and cyan 0.5 to purple 0.3 at
    // `hover` 1, blended in between.
    void setCardFrame(double cornerRadius);
    void setOutlineHover(double hover);
    double outlineHover() const { return m_outlineHover; }

signals:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadThumbnail(CancellationToken appearance);
    void paintLayers(QPainter &painter, const QRectF &bounds) const;
    void paintCardFrame(QPainter &painter) const;

    Project m_project;
    QString m_key;
    std::optional<QImage> m_thumbnailImage;
    std::optional<CancellationToken> m_appearance;
    double m_cornerRadius = 0;
    double m_outlineHover = 0;
    // Last: a wait for a load ends with the view.
    TaskScope m_tasks{QStringLiteral("ProjectThumbnailView")};
};

} // namespace quorvel
