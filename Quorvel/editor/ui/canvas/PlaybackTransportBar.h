#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QPushButton;
class QShortcut;

namespace quorvel {
class EditorStore;
class MultisourcePlaybackController;
}

namespace quorvel::canvas {

// The toggle diagnostics line ("[PlaybackToggle] ..."), under the playback switch only.
void logPlaybackToggle(const EditorStore &store, const QString &reason);

// The row under the canvas: the Play/Pause button in the middle (space), the speed menu at the
// trailing edge (1×, 2×, 4×; "l" steps up). Playing always starts through the start gate, which
// `startPlayback` reaches; Pause leaves playback mode altogether. While a voice recording runs
// the button reads "Recording..." and the speed menu is gone.
class PlaybackTransportBar : public QWidget {
    Q_OBJECT

public:
    using StartPlayback = std::function<void(const QString &reason)>;

    static constexpr int speedControlTrailingPadding = 8;

    PlaybackTransportBar(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                         StartPlayback startPlayback, QWidget *parent = nullptr);

    // "1×", "2×", "4×"; a fractional rate as "%g" would write it.
    static QString playbackSpeedLabel(float rate);

    // The button and the space key.
    void togglePlayback();
    void exitPlayback();
    // The "l" key: the next rate up (4 stays 4), then playback when it is not running.
    void stepUpPlaybackSpeed();

    QPushButton *playbackButton() const { return m_button; }
    QComboBox *playbackSpeedPicker() const { return m_speedPicker; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void logPlaybackEvent(const QString &message);

    QPointer<EditorStore> m_store;
    std::shared_ptr<MultisourcePlaybackController> m_controller;
    StartPlayback m_startPlayback;
    QPushButton *m_button = nullptr;
    QComboBox *m_speedPicker = nullptr;
    QShortcut *m_stepUpShortcut = nullptr;
};

} // namespace quorvel::canvas
