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

signals:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadThumbnail(CancellationToken appearance);

    Project m_project;
    QString m_key;
    std::optional<QImage> m_thumbnailImage;
    std::optional<CancellationToken> m_appearance;
    // Last: a wait for a load ends with the view.
    TaskScope m_tasks{QStringLiteral("ProjectThumbnailView")};
};

} // namespace quorvel
