#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

class QPushButton;
class QSlider;
class QStackedWidget;

namespace quorvel {

class EditorStore;
class MultisourcePlaybackController;
class MultisourceVideoPlayer;
class PreviewFrameLoader;

// "Standalone Canvas Preview": one movie file, copied into the media folder, made the only clip
// of a timeline and played on a surface of the canvas's shape, with play/pause, a scrubber and
// the time. It takes its store over (detaches it from any project and empties its timeline), so
// it owns the store it is given: the editor's own can never be handed in.
class CaptionPoCView : public QWidget {
    Q_OBJECT
public:
    // What a load reads of a movie.
    struct MovieFacts {
        std::optional<double> durationSeconds;
        bool hasVideoTrack = false;
        // The first video track's upright size (a quarter-turn swaps the sides) and nominal rate.
        qint64 width = 0;
        qint64 height = 0;
        double frameRate = 0;
    };

    static inline const QString copyFailedText = QStringLiteral("Quorvel couldn't copy that file into its media folder.");

    CaptionPoCView(std::unique_ptr<EditorStore> store, std::shared_ptr<MultisourcePlaybackController> controller = {},
                   QWidget *parent = nullptr);
    ~CaptionPoCView() override;

    EditorStore &store() const { return *m_store; }
    const std::shared_ptr<MultisourcePlaybackController> &controller() const { return m_controller; }
    const std::optional<AssetModel> &activeAsset() const { return m_activeAsset; }
    const std::optional<QString> &importError() const { return m_importError; }
    double clipDuration() const { return m_clipDuration; }
    double scrubberValue() const { return m_scrubberValue; }
    bool isImporting() const { return m_isImporting; }

    // The largest size of the draft's aspect ratio that fits the container; 0 x 0 when it is empty.
    QSizeF fittedCanvasSize(const QSizeF &container) const;
    // "m:ss", minutes not wrapped into hours; "0:00" for negative or non-finite times.
    static QString formatTime(double seconds);
    // "width", "height" and, with a rate above 0, "frame_rate" ("%.2f").
    static QMap<QString, QString> videoMetadata(const MovieFacts &facts);
    // The movie read with ffprobe, for as long as it runs.
    static MovieFacts probeMovie(const QString &path);
    // The open panel's filter: every movie type the system knows, not only QuickTime's.
    static QString movieNameFilter();

    void chooseVideo();
    // Copies the picked movie into the media folder, probes it and installs it before returning.
    void loadVideo(const QString &pickedPath);
    void setScrubberValue(double value);
    void scrubbingChanged(bool editing);
    void togglePlaying();

    QPushButton *openButton() const { return m_open; }
    QPushButton *playButton() const { return m_play; }
    QSlider *scrubber() const { return m_scrubber; }
    QLabel *headerFileLabel() const { return m_fileLabel; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QLabel *totalLabel() const { return m_total; }
    QWidget *canvasArea() const { return m_canvasArea; }
    MultisourceVideoPlayer *surface() const { return m_surface; }
    QMessageBox *errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void detachProject();
    void syncPlayback();
    void pauseController();
    void installCopiedVideo(const QString &pickedPath, const std::optional<QString> &copied, const MovieFacts &facts);
    void installLoadedVideo(const AssetModel &asset, const MovieFacts &facts, double duration);
    void applyDraftGeometry(const MovieFacts &facts);
    double clampedIntoClip(double time) const;
    void showImportError();
    void refresh();
    void layoutSurface();
    std::shared_ptr<PreviewFrameLoader> mediaLoader();

    std::unique_ptr<EditorStore> m_store;
    std::shared_ptr<MultisourcePlaybackController> m_controller;
    std::shared_ptr<PreviewFrameLoader> m_ownLoader;
    bool m_didDetachProject = false;
    std::optional<AssetModel> m_activeAsset;
    std::optional<QString> m_importError;
    bool m_isImporting = false;
    double m_clipDuration = 0;
    double m_scrubberValue = 0;
    bool m_isScrubbing = false;
    bool m_refreshing = false;

    QLabel *m_fileLabel = nullptr;
    QPushButton *m_open = nullptr;
    QStackedWidget *m_stage = nullptr;
    QWidget *m_canvasArea = nullptr;
    MultisourceVideoPlayer *m_surface = nullptr;
    QWidget *m_transport = nullptr;
    QPushButton *m_play = nullptr;
    QSlider *m_scrubber = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_total = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace quorvel
