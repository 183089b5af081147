/*
 * Shows the store's job list as a column of rows. A change to the jobs field throws the rows away
 * and builds them again from the list, so a row keeps no state of its own and progress is
 * displayed by replacement. Cancelling goes out through the callback given to the constructor; the
 * view doesn't alter the jobs itself.
 */
#include "Quorvel/editor/ui/generate/GenerateJobsView.h"

#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "platform/media/BoundedImage.h"
#include "shared/ui-kit/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

constexpr int jobsThumbnailAllocationMiB = 64;

QString statusText(const GenerateJob &job)
{
    switch (job.status) {
    case GenerateJobStatus::queued:
        return QObject::tr("Queued");
    case GenerateJobStatus::inProgress:
        // Progress is a fraction: 0.426 is shown as 43%. The last % in the pattern is literal.
        return job.progressMessage.value_or(QObject::tr("Generating")) + QStringLiteral(" · %1%").arg(std::lround(job.progress * 100));
    case GenerateJobStatus::completed:
        return job.addedToAssets ? QObject::tr("Added to assets") : QObject::tr("Done");
    case GenerateJobStatus::failed:
        return QObject::tr("Failed: ") + job.error.value_or(QString());
    case GenerateJobStatus::cancelled:
        return QObject::tr("Cancelled");
    }
    return {};
}

// A result image at thumbnail size, read under an allocation limit; none for other kinds.
QPixmap resultThumbnail(const GenerateResult &result, int edge)
{
    if (result.assetType != AssetModelType::image)
        return {};
    QImageReader reader(result.workspacePath);
    const QSize size = reader.size();
    // The scaled size is set before reading, so the image arrives at thumbnail size: 1920 x 1080
    // with an edge of 96 becomes 96 x 54. When the size can't be told beforehand, the image is
    // read unscaled.
    if (size.isValid())
        reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
    if (!BoundedImage::admitsDecode(reader, jobsThumbnailAllocationMiB))
        return {};
    const QImage image = reader.read();
    // A file that can't be read gives a null pixmap, and the thumbnail's label stays blank at its
    // fixed size.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

GenerateJobsView::GenerateJobsView(GenerateStore &store, std::function<void(const QUuid &)> cancel, QWidget *parent)
    : QWidget(parent), m_store(store), m_cancel(std::move(cancel))
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(int(Theme::Spacing::sm));
    connect(&store, &GenerateStore::changed, this, [this](GenerateStore::Field field) {
        if (field == GenerateStore::Field::jobs)
            rebuild();
    });
    rebuild();
}

// Counts the store's jobs rather than the layout's items, which also include the closing stretch.
int GenerateJobsView::rowCount() const
{
    return m_store.jobs().size();
}

void GenerateJobsView::rebuild()
{
    // Rows go later: a change may come from a row's own cancel button while it is clicked.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // deleteLater waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            row->hide();
            row->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it doesn't delete the row's
        // widget. The stretch has no widget and ends here too.
        delete item;
    }
    const QList<GenerateJob> &jobs = m_store.jobs();
    // Walks from the end of the list, so the job added last is on top.
    for (auto it = jobs.crbegin(); it != jobs.crend(); ++it) {
        const GenerateJob &job = *it;
        auto *row = new QWidget(this);
        row->setObjectName(job.id.toString(QUuid::WithoutBraces));
        // A plain QWidget paints its palette's window colour only with this switched on.
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, Theme::color(Theme::Colors::surface));
        row->setPalette(palette);
        auto *layout = new QHBoxLayout(row);
        if (job.result) {
            auto *thumbnail = new QLabel(row);
            thumbnail->setObjectName(QStringLiteral("thumbnail"));
            thumbnail->setFixedSize(thumbnailEdge, thumbnailEdge);
            thumbnail->setAlignment(Qt::AlignCenter);
            thumbnail->setPixmap(resultThumbnail(*job.result, thumbnailEdge));
            layout->addWidget(thumbnail);
        }
        auto *text = new QVBoxLayout;
        auto *title = new QLabel(job.result ? job.result->humanReadableFilename : job.modeId, row);
        // File names and error texts may contain characters that look like markup; plain text
        // shows them as they are.
        title->setTextFormat(Qt::PlainText);
        title->setFont(Theme::font(Theme::Fonts::bodyMedium));
        auto *status = new QLabel(statusText(job), row);
        status->setTextFormat(Qt::PlainText);
        status->setObjectName(QStringLiteral("status"));
        status->setFont(Theme::font(Theme::Fonts::caption));
        text->addWidget(title);
        text->addWidget(status);
        if (isActive(job.status)) {
            auto *bar = new QProgressBar(row);
            bar->setRange(0, 100);
            bar->setValue(int(std::lround(job.progress * 100)));
            bar->setTextVisible(false);
            text->addWidget(bar);
        }
        layout->addLayout(text, 1);
        // Calling an empty std::function throws, so without a callback there is no button.
        if (isActive(job.status) && m_cancel) {
            auto *cancel = new QPushButton(tr("Cancel"), row);
            // The id is copied because the job belongs to the store's list, which may have changed
            // by the time of the click.
            connect(cancel, &QPushButton::clicked, this, [this, id = job.id] { m_cancel(id); });
            layout->addWidget(cancel);
        }
        m_rows->addWidget(row);
    }
    m_rows->addStretch();
}

} // namespace quorvel
