// The user's export of the demo project through the view model, and what ffprobe and a decoded
// frame say of the file it wrote.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "platform/foundation/Sleep.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace quorvel::EditorDemo {

namespace {

// Runs the view model's own export to a file, then measures that file from outside.
// exportThroughTheViewModel starts the export, answers the save dialog it raises and polls until
// the task is ready. checkExportedVideo then holds ffprobe's report and two frames decoded by
// ffmpeg against the draft and the sample. The two share nothing but the file path, so the export
// must have ended before the check starts. An expectation that does not hold is thrown as
// DemoFailure.
QString mediaTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DemoFailure(QStringLiteral("%1 is not installed (run scripts/deps).").arg(name).toStdString());
    return found;
}

// One decoded frame of the file at `seconds`.
QImage frameAt(const QString &file, double seconds)
{
    // With -ss ahead of -i ffmpeg seeks in the input instead of decoding everything before the
    // time. The last argument sends the PNG to standard output, so no temporary file is needed.
    const QByteArray png = runTool(mediaTool(QStringLiteral("ffmpeg")),
                                   {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                                    QString::number(seconds, 'f', 3), QStringLiteral("-i"), file, QStringLiteral("-frames:v"),
                                    QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"),
                                    QStringLiteral("png"), QStringLiteral("-")});
    // A successful exit does not prove that a frame came out: a time past the end can leave the
    // output empty, which loads as a null image.
    QImage frame = QImage::fromData(png, "PNG");
    if (frame.isNull())
        throw DemoFailure(QStringLiteral("No frame could be decoded at %1 s.").arg(seconds).toStdString());
    return frame.convertToFormat(QImage::Format_RGB32);
}

// Pixels within a few steps of `colour` in the middle half of the frame, where the title sits.
int pixelsNear(const QImage &frame, const QColor &colour)
{
    int count = 0;
    // Integer bounds: a 640 x 360 frame is searched in rows 90 to 269 and columns 160 to 479,
    // which is 57,600 pixels.
    for (int y = frame.height() / 4; y < frame.height() * 3 / 4; ++y)
        for (int x = frame.width() / 4; x < frame.width() * 3 / 4; ++x) {
            const QColor seen = frame.pixelColor(x, y);
            // The limit is on the sum of the three channel differences, not on each one. Against
            // #FFD200 (255, 210, 0) a pixel of (240, 200, 20) differs by 45 and counts; the blue
            // clip's (31, 79, 168) differs by 523 and does not.
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) + std::abs(seen.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / 1e6, 'f', 2) + QStringLiteral(" MB"); }

} // namespace

// The parameters are references and the coroutine suspends, so the caller must keep the pointer
// and the path alive until the task ends.
QCoro::Task<> exportThroughTheViewModel(const std::shared_ptr<ProjectViewModel> &model, const QString &destination)
{
    // Held, not awaited: QCoro tasks start at once, and awaiting here would suspend this coroutine
    // until an export that itself waits for the dialog answered below.
    QCoro::Task<> exporting = model->videoExport().exportDraftToVideo();
    // The save dialog, answered as the user answers it.
    QPointer<QFileDialog> dialog;
    // At most 200 pauses of 50 ms, about ten seconds. Each pause returns to the event loop, where
    // the dialog can open.
    for (int wait = 0; wait < 200 && !dialog; ++wait) {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *open = qobject_cast<QFileDialog *>(widget); open && open->isVisible())
                dialog = open;
        if (!dialog) {
            QCoro::Task<> pausing = sleep(std::chrono::milliseconds(50));
            co_await std::move(pausing);
        }
    }
    if (!dialog)
        throw DemoFailure("The export's save dialog did not open.");
    // The dialog would ask whether to replace a file there, and nobody answers offscreen.
    if (QFileInfo::exists(destination))
        throw DemoFailure(QStringLiteral("%1 already exists: the demo exports into a fresh folder.").arg(destination).toStdString());
    say(QStringLiteral("  the save dialog \"%1\" answered with %2").arg(dialog->windowTitle(), destination));
    dialog->selectFile(destination);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast; the call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(dialog)->accept();
    QString lastShown;
    constexpr int exportSecondsAtMost = 600;
    // Polled once a second so that progress can be printed meanwhile; `waited` counts the pauses.
    for (int waited = 0; !exporting.isReady(); ++waited) {
        if (waited >= exportSecondsAtMost)
            throw DemoFailure(QStringLiteral("The export did not end within %1 s.").arg(exportSecondsAtMost).toStdString());
        const std::optional<QString> percent = model->videoExport().progress().progressPercentText();
        if (percent && *percent != lastShown) {
            say(QStringLiteral("  exporting\u2026 %1").arg(*percent));
            lastShown = *percent;
        }
        QCoro::Task<> pausing = sleep(std::chrono::milliseconds(1000));
        co_await std::move(pausing);
    }
    // Already finished here; the await rethrows an exception the export may have ended with.
    co_await std::move(exporting);
    // An export can also end without throwing and leave its error in the view model.
    if (const std::optional<QString> error = model->errors().toolbarErrorDescription())
        throw DemoFailure(QStringLiteral("The export failed: %1").arg(*error).toStdString());
    if (model->videoExport().exportNotification())
        say(QStringLiteral("  the export notice: %1").arg(model->videoExport().exportNotification()->statusText));
}

void checkExportedVideo(const QString &file, const Draft &draft, const SampleProject &sample)
{
    const QByteArray probed = runTool(
        mediaTool(QStringLiteral("ffprobe")),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("format=duration,size:stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels"),
         QStringLiteral("-of"), QStringLiteral("json"), file});
    // The last argument turns parse exceptions off: malformed output becomes a discarded value,
    // which is no object and fails the next test.
    const nlohmann::json report = nlohmann::json::parse(probed.toStdString(), nullptr, false);
    if (!report.is_object() || !report.contains("format"))
        throw DemoFailure("ffprobe could not read the exported file.");
    // ffprobe writes these two numbers as JSON strings, so the defaults are strings as well. A
    // missing one becomes 0 and is rejected below.
    const double duration = std::stod(report["format"].value("duration", std::string("0")));
    const qint64 size = std::stoll(report["format"].value("size", std::string("0")));
    QStringList streams;
    bool hasVideo = false, hasAudio = false, rightSize = false;
    for (const nlohmann::json &stream : report.value("streams", nlohmann::json::array())) {
        const std::string type = stream.value("codec_type", std::string());
        const QString codec = QString::fromStdString(stream.value("codec_name", std::string()));
        if (type == "video") {
            hasVideo = true;
            const int width = stream.value("width", 0), height = stream.value("height", 0);
            rightSize = width == draft.width && height == draft.height;
            streams << QStringLiteral("video %1 %2 x %3 at %4 fps")
                           .arg(codec)
                           .arg(width)
                           .arg(height)
                           .arg(QString::fromStdString(stream.value("r_frame_rate", std::string())));
        } else if (type == "audio") {
            hasAudio = true;
            streams << QStringLiteral("audio %1 %2 Hz, %3 channels")
                           .arg(codec, QString::fromStdString(stream.value("sample_rate", std::string())))
                           .arg(stream.value("channels", 0));
        }
    }
    say(QStringLiteral("  ffprobe: %1 s, %2; %3").arg(QString::number(duration, 'f', 2), megabytes(size), streams.join(QStringLiteral("; "))));
    // A 6 s draft may come out between 5.8 and 6.2 s, which leaves room for the codecs' whole
    // frames; width and height must match exactly.
    if (std::abs(duration - draft.duration) > 0.2 || !hasVideo || !hasAudio || !rightSize || size <= 0)
        throw DemoFailure(QStringLiteral("The exported file is not the %1 s draft of %2 x %3 with sound.")
                              .arg(draft.duration)
                              .arg(draft.width)
                              .arg(draft.height)
                              .toStdString());

    // The title in its colour at its time, and not before it.
    const QColor titleColour(sample.titleColorHex);
    // For a title from 2 to 4 s this is 3 s, and the comparison frame lies at 1 s. That one
    // precedes the title only if titleStart is above zero.
    const double titleTime = sample.titleStart + sample.titleDuration / 2;
    const int during = pixelsNear(frameAt(file, titleTime), titleColour);
    const int before = pixelsNear(frameAt(file, sample.titleStart / 2), titleColour);
    // One arg call takes all the values in a single pass, so a percent sign in the title is not
    // read as a place marker.
    say(QStringLiteral("  the frame at %1 s shows the title \"%2\": %3 pixels of its colour %4 (%5 at %6 s, before it)")
            .arg(QString::number(titleTime, 'f', 1), sample.titleText, QString::number(during), sample.titleColorHex,
                 QString::number(before), QString::number(sample.titleStart / 2, 'f', 1)));
    // 400 pixels are about 0.7 % of the area searched at 640 x 360.
    if (during < 400 || before > 20)
        throw DemoFailure("The title is not in the exported frame at its time.");
}

} // namespace quorvel::EditorDemo
