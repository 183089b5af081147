#pragma once

#include "Quorvel/editor/project-view-model/VideoExportOperations.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/TaskScope.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <string>

class QFileDialog;
class QWidget;

namespace quorvel {

// The editor's export of a draft to a video file for its user: the save dialog, then the
// frame-rendered export at full quality (in-process slices, or one run when asked), written
// beside the chosen file and put in its place only when it is complete, and shown in the file
// manager. An existing file at the destination stays as it was until then, and for good when
// the export fails.
class VideoExportOperationsService final : public VideoExportOperationsServicing {
public:
    // The export's failure, with the line users see.
    class ExportError : public QuorvelError {
    public:
        enum class Case { exportFailed, imageRendererExportNotAvailable };
        static ExportError exportFailed(QString text) { return ExportError(Case::exportFailed, std::move(text)); }
        static ExportError imageRendererExportNotAvailable(QString text)
        {
            return ExportError(Case::imageRendererExportNotAvailable,
                               QStringLiteral("ImageRenderer export is enabled but not available: ") + text);
        }
        Case errorCase() const { return m_case; }
        const QString &description() const { return m_description; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        ExportError(Case errorCase, QString description)
            : m_case(errorCase), m_description(std::move(description)), m_what(m_description.toStdString())
        {
        }
        Case m_case;
        QString m_description;
        std::string m_what;
    };

    // Shows a written file to the user, called on the main thread; the file manager's reveal when
    // none is given.
    using Reveal = std::function<void(const QString &path)>;

    explicit VideoExportOperationsService(QWidget *dialogParent = nullptr, Reveal reveal = {});
    ~VideoExportOperationsService() override;

    // None at once under "--run-tests"; else the file the user picks in the save dialog, none
    // when they cancel. Ends with CancelledError when the service goes while the dialog is open.
    QCoro::Task<std::optional<QString>> chooseExportDestination() override;
    // The destination's URL, once the file is in place and the file manager was asked from the
    // main thread to show it. Throws ExportError::exportFailed with the run's message ("Video
    // export failed." or "Parallel video export failed." without one); the run's own errors
    // unchanged.
    QCoro::Task<QUrl> exportVideo(ExportRequest request) override;

    // "quorvel_2026_12_15_22_43_51.mp4" for that local time.
    static QString suggestedFileName(const QDateTime &localTime);
    // The configuration of the user's export: the draft's size and rate, `videoCodec` at 16000k,
    // AAC 192k stereo at 48 kHz, draft mode as asked.
    static ImageRendererExportConfig exportConfig(const Draft &draft, const QString &outputPath, bool draftMode,
                                                  const QString &videoCodec);
    // The open save dialog, for tests that answer it.
    QFileDialog *openDialog() const { return m_dialog; }

private:
    QPointer<QWidget> m_dialogParent;
    Reveal m_reveal;
    QPointer<QFileDialog> m_dialog;
    TaskScope m_tasks{QStringLiteral("VideoExportOperationsService")}; // last: ends the waits before the members go
};

} // namespace quorvel
