/*
 * Takes a video export from the save dialog to the finished file. chooseExportDestination() turns
 * the dialog's signal into an awaited answer, and exportVideo() renders into a partial output,
 * commits it over the destination and then has the file shown. Both take their cancellation token
 * from m_tasks, so cancelling that scope ends the dialog's wait and stops an export at its next
 * check. A failure or cancellation before the commit leaves the destination alone.
 */
#include "Quorvel/editor/ui/video-export/VideoExportOperationsService.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/rendering/frame-export/PartialOutput.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

namespace quorvel {

namespace {

void logVideoExport(const QString &line)
{
    LoggingService::log(QStringList{QStringLiteral("[VideoExportOperationsService] ") + line}, QStringLiteral(" "),
                        QStringLiteral("VideoExportOperationsService"));
}

// Shows the written file from the main thread, as the desktop's requests are made, and returns
// once it was asked.
QCoro::Task<> revealOnMainThread(VideoExportOperationsService::Reveal reveal, QString path)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application there is no object to post to, and on its own thread no hop is
    // needed; both cases call directly.
    if (!application || QThread::currentThread() == application->thread()) {
        reveal(path);
        co_return;
    }
    const OneShot<> revealed;
    // The lambda holds its own copies because it runs later, on the main thread. The wait below
    // ends only once that thread's event loop has run it.
    QMetaObject::invokeMethod(application, [reveal, path, revealed] {
        reveal(path);
        revealed.resume();
    });
    co_await revealed;
}

} // namespace

VideoExportOperationsService::VideoExportOperationsService(QWidget *dialogParent, Reveal reveal)
    : m_dialogParent(dialogParent)
    // The request goes out without waiting for the file manager's answer: the windows keep drawing.
    , m_reveal(reveal ? std::move(reveal) : Reveal([](const QString &path) { DesktopWorkspace::requestReveal(path); }))
{
}

VideoExportOperationsService::~VideoExportOperationsService()
{
    // The dialog goes without answering: the wait ends with the scope's cancellation instead.
    if (m_dialog) {
        QObject::disconnect(m_dialog, nullptr, nullptr, nullptr);
        delete m_dialog.data();
    }
}

QString VideoExportOperationsService::suggestedFileName(const QDateTime &localTime)
{
    // The C locale keeps the digits and their form the same whatever the user's language. Names
    // differ by the second, so two made within one second are equal.
    return QStringLiteral("quorvel_") + QLocale::c().toString(localTime, QStringLiteral("yyyy_MM_dd_HH_mm_ss")) + QStringLiteral(".mp4");
}

ImageRendererExportConfig VideoExportOperationsService::exportConfig(const Draft &draft, const QString &outputPath, bool draftMode,
                                                                      const QString &videoCodec)
{
    // exportVideo() passes the partial output's path here, so the configuration names the file
    // being written and not the user's destination.
    ImageRendererExportConfig config(QUrl::fromLocalFile(outputPath));
    config.width = int(draft.width);
    config.height = int(draft.height);
    config.fps = int(draft.fps);
    config.videoCodec = videoCodec;
    config.draftMode = draftMode;
    return config; // every other field at its default: 16000k, AAC 192k stereo 48 kHz, no slice
}

QCoro::Task<std::optional<QString>> VideoExportOperationsService::chooseExportDestination()
{
    // Nobody would answer a dialog in a test run, and the wait would not end.
    if (LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests")))
        co_return std::nullopt;
    auto *dialog = new QFileDialog(m_dialogParent, QStringLiteral("Choose where to save the exported video"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setMimeTypeFilters({QStringLiteral("video/mp4")});
    // Added when the user types a name without a suffix: "clip" becomes "clip.mp4".
    dialog->setDefaultSuffix(QStringLiteral("mp4"));
    dialog->selectFile(suggestedFileName(QDateTime::currentDateTime()));
    OneShot<std::optional<QString>> answer;
    // finished comes for accepting and for cancelling alike, so the wait ends either way. The
    // files are read inside the slot, while the dialog still exists.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        answer.resume(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first()) : std::nullopt);
    });
    m_dialog = dialog;
    // open() returns at once and the choice arrives through the signal, which is why the
    // connection is made first.
    dialog->open();
    auto waiting = answer.wait(m_tasks.token());
    co_return co_await waiting;
}

QCoro::Task<QUrl> VideoExportOperationsService::exportVideo(ExportRequest request)
{
    // Token and reveal are copied before the first wait, so that the code after it needs no member
    // of the service.
    const CancellationToken token = m_tasks.token();
    const Reveal reveal = m_reveal;
    // Made absolute before any wait, so a later change of the working directory can't separate the
    // file written, the file shown and the URL returned.
    const QString destination = QFileInfo(request.destination).absoluteFilePath();

    auto detecting = preferredH264Encoder();
    const QString codec = co_await detecting;
    // Cancelled during the encoder search, the export ends before it sets up a partial output.
    token.throwIfCancelled();
    // The user chose to replace what is at the destination; it is replaced once the new file is
    // complete, and stays as it was when the export fails.
    ImageRendererExport::PartialOutput partial(destination);
    const ImageRendererExportConfig config = exportConfig(request.draft, partial.path(), request.draftMode, codec);
    // A worker count of 0 or less falls back to the single run; a count of 1 still takes the
    // parallel path.
    if (request.plainExport || request.parallelWorkers < 1) {
        auto run = ImageRendererExport::exportToVideoViaImageRenderer(
            request.draft, partial.url(), ImageRendererExport::SingleRunOptions{config, std::nullopt, request.snapshotManager, token, {}});
        const ImageRendererExportResult result = co_await run;
        if (!result.success)
            throw ExportError::exportFailed(result.errorMessage.value_or(QStringLiteral("Video export failed.")));
    } else {
        logVideoExport(QStringLiteral("Using in-process parallel export with %1 workers").arg(request.parallelWorkers));
        if (request.draftMode)
            logVideoExport(QStringLiteral("Draft mode enabled"));
        auto run = ImageRendererExport::exportParallelInProcess(request.draft, partial.url(), config, request.parallelWorkers,
                                                                std::nullopt, request.snapshotManager, token);
        const ImageRendererExportResult result = co_await run;
        // Throwing here skips the commit below, which is what keeps an existing file at the
        // destination.
        if (!result.success)
            throw ExportError::exportFailed(result.errorMessage.value_or(QStringLiteral("Parallel video export failed.")));
    }
    // The last point where cancelling has an effect in this method: a run that succeeded after
    // being cancelled must not replace the user's file.
    token.throwIfCancelled();
    partial.commit();
    // Must follow the commit, since the file manager is pointed at the destination and not at the
    // partial output.
    auto revealing = revealOnMainThread(reveal, destination);
    co_await revealing;
    co_return QUrl::fromLocalFile(destination);
}

} // namespace quorvel
