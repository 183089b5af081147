#pragma once

#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QLabel>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace quorvel {

class EditorStore;
class SpinnerView;
struct InspectorNumberFormatter;

// The inspector of one whole timeline track: its name (renamed inline), type, segment count and,
// for a video or audio track, its volume and the track-wide tools (captions for every segment,
// voice cleaning of every segment); and "Delete Track" behind a confirmation that counts the
// segments going with it. It works on a copy of the track that follows the store by id and
// writes renames and volume back with EditorStore::upsertTrack.
class TrackRowInspectorView : public QWidget {
    Q_OBJECT
public:
    using TestingHook = TrackRowInspectorTestingHook;

    static inline const QString emptyNameError = QStringLiteral("Name cannot be empty");

    TrackRowInspectorView(EditorStore &store, const TrackRowModel &track, std::shared_ptr<TestingHook> testingHook = {},
                          QWidget *parent = nullptr);
    ~TrackRowInspectorView() override;

    EditorStore &store() const { return m_store; }
    const TrackRowModel &track() const { return m_track; }
    const QUuid &hookInstallationToken() const { return m_hookInstallationToken; }

    // ---- Renaming -----------------------------------------------------------------------------
    void beginRename();
    // None, "Name cannot be empty" or the message that another track bears the trimmed name.
    std::optional<QString> validateProposedName(const QString &name) const;
    void setProposedName(const QString &name);
    void commitRename();
    void cancelRename();
    bool isEditingName() const { return m_isEditingName; }
    const QString &proposedName() const { return m_proposedName; }
    const std::optional<QString> &nameError() const { return m_nameError; }

    // ---- Volume -------------------------------------------------------------------------------
    // The track's volume, 1.0 when it has none.
    double volume() const;
    // Stored as given (the slider keeps to 0...2, a typed number is not clamped).
    void setVolume(double volume);

    // ---- Delete -------------------------------------------------------------------------------
    void requestDeleteTrack();
    void confirmDeleteTrack();
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    QString deleteConfirmationMessage() const;

    // ---- Track-wide tools ---------------------------------------------------------------------
    bool isVideoOrAudioTrack() const;
    bool isToolRunning() const { return m_isGeneratingCaptions || m_isCleaningVoice; }
    bool hasAnchoredCaptions() const;
    bool isGeneratingCaptions() const { return m_isGeneratingCaptions; }
    bool isCleaningVoice() const { return m_isCleaningVoice; }
    bool shouldNukeAnchoredCaptions() const { return m_shouldNukeAnchoredCaptions; }
    void setShouldNukeAnchoredCaptions(bool on);
    const std::optional<QString> &toolsFeedbackMessage() const { return m_toolsFeedbackMessage; }
    bool toolsFeedbackIsError() const { return m_toolsFeedbackIsError; }
    // Captions for every segment of the track, one segment after another; outcome on the
    // feedback line. With "Delete current" a segment's earlier captions give way to its new one
    // only once that one was made, so a segment that fails keeps what it had.
    void addCaptionsForTrack();
    // The voice of every audio and video segment cleaned, one after another.
    void cleanVoiceForTrack();

    // What the runs report back while this inspector lives.
    void showToolsProgress(const QString &text);
    void finishCaptionRun(const QString &text, bool isError);
    void finishVoiceCleaningRun(const QString &text, bool isError);

    // ---- Keeping the copy in step -------------------------------------------------------------
    void syncTrackFromSelection();
    void syncTrackFromStore();

    // ---- Widgets (tests) ----------------------------------------------------------------------
    QLabel *nameLabel() const { return m_nameLabel; }
    QLineEdit *nameField() const { return m_nameField; }
    QLabel *nameErrorLabel() const { return m_nameErrorLabel; }
    QPushButton *confirmRenameButton() const { return m_confirmRename; }
    QLabel *typeLabel() const { return m_typeLabel; }
    QLabel *segmentCountLabel() const { return m_segmentCountLabel; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    QLineEdit *volumeField() const { return m_volumeField; }
    QWidget *toolsSection() const { return m_toolsSection; }
    QPushButton *addCaptionsButton() const { return m_addCaptions; }
    QCheckBox *deleteCurrentCheckBox() const { return m_deleteCurrent; }
    QPushButton *cleanVoiceButton() const { return m_cleanVoice; }
    QLabel *toolsFeedbackLabel() const { return m_feedback; }
    QPushButton *deleteTrackButton() const { return m_deleteTrack; }

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    QWidget *buildNameRow();
    QWidget *buildToolsSection();
    void refresh();
    void installTestingHook();
    void uninstallTestingHook();
    void setToolsFeedback(const QString &text, bool isError);
    void reportFailure(const QString &text);
    void adoptStoreTrack(const QUuid &trackID);
    void presentDeleteConfirmation();
    // The volume field's text, when the user changed it, read as a number and stored.
    void commitTypedVolume();
    static InspectorNumberFormatter volumeFormatter();
    static QString formattedVolume(double volume);
    // The inspector's edits enter the store by its one way in for a screen's edit.
    bool storeTrack(const TrackRowModel &track);
    bool deleteTrack(const QUuid &trackID);

    EditorStore &m_store;
    TrackRowModel m_track;
    std::shared_ptr<TestingHook> m_testingHook;
    QUuid m_hookInstallationToken = QUuid::createUuid();

    bool m_showDeleteConfirmation = false;
    bool m_isGeneratingCaptions = false;
    bool m_shouldNukeAnchoredCaptions = false;
    bool m_isCleaningVoice = false;
    std::optional<QString> m_toolsFeedbackMessage;
    bool m_toolsFeedbackIsError = false;
    bool m_isEditingName = false;
    QString m_proposedName;
    std::optional<QString> m_nameError;

    QLabel *m_headerTrackName = nullptr;
    QStackedWidget *m_nameModes = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPushButton *m_confirmRename = nullptr;
    QLabel *m_nameErrorLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_segmentCountLabel = nullptr;
    QWidget *m_volumeRow = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QLineEdit *m_volumeField = nullptr;
    QWidget *m_toolsSection = nullptr;
    QPushButton *m_addCaptions = nullptr;
    QCheckBox *m_deleteCurrent = nullptr;
    SpinnerView *m_captionsSpinner = nullptr;
    QPushButton *m_cleanVoice = nullptr;
    SpinnerView *m_voiceSpinner = nullptr;
    QLabel *m_feedback = nullptr;
    QPushButton *m_deleteTrack = nullptr;
    bool m_refreshing = false;
};

} // namespace quorvel
