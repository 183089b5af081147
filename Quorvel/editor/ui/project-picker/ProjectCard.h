#pragma once

// The card of one local project in the picker's This Mac grid: the thumbnail with a status badge,
// the name with where it lives, its dates and its duration, frame size and rate. Under the
// pointer it shows open, back up and delete over the thumbnail.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

#include <functional>

class QLabel;

class QGraphicsOpacityEffect;

namespace quorvel {

struct PickerButtonLabel;
class CardIconButton;
class CardOpenButton;
class ProjectThumbnailView;

// A small capsule of a symbol and a text, always at its full width.
class MetadataBadge : public QWidget {
    Q_OBJECT
public:
    MetadataBadge(QString icon, QString text, QWidget *parent = nullptr);
    const QString &icon() const { return m_icon; }
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PickerButtonLabel label() const;

    QString m_icon;
    QString m_text;
};

class ProjectCard : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        bool isBusy = false;
        bool isOpening = false;
        bool isUploading = false;
        bool isRestoring = false;
        bool isBackupDisabled = false;
        bool operator==(const Flags &) const = default;
    };
    struct Actions {
        std::function<void()> onOpen;
        std::function<void()> onBackupToCloud;
        std::function<void()> onDelete;
    };
    enum class StatusBadge { none, uploading, restoring, linked };

    static constexpr int thumbnailHeight = 160;
    static constexpr double thumbnailCornerRadius = 14;
    static constexpr double busyOpacity = 0.78;
    static constexpr double hoveredScale = 1.02;

    ProjectCard(ProjectPicker::ProjectPickerEntry entry, Flags flags, Actions actions, QWidget *parent = nullptr);

    const ProjectPicker::ProjectPickerEntry &entry() const { return m_entry; }
    const Flags &flags() const { return m_flags; }
    void setFlags(Flags flags);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    StatusBadge statusBadge() const;
    ProjectThumbnailView *thumbnail() const { return m_thumbnail; }
    // The overlay's buttons; null while the card is not hovered.
    CardOpenButton *openButton() const { return m_open; }
    CardIconButton *backupButton() const { return m_backup; }
    CardIconButton *deleteButton() const { return m_delete; }
    QString titleText() const;
    QString locationText() const;
    // "Created & Modified:" with one date, or both labelled dates, each relative to `now` in the
    // user's locale ("3 days ago", "vor 3 Tagen").
    QStringList datesTexts(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    QStringList metadataTexts() const;
    // How large the card stands at this point of its hover, about its centre: 1 at rest, 1.02
    // hovered, eased with its fill and outline. The grid lays the card out at that size.
    double hoverScale() const;

signals:
    void hoverScaleChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The card's rounded shape, which alone takes its taps and its hover.
    bool inHitArea(const QPointF &position) const;
    void rebuildOverlay();
    void placeOverlay();
    // Puts the eased looks in place; true while one still moves.
    bool applyMotion();

    ProjectPicker::ProjectPickerEntry m_entry;
    Flags m_flags;
    Actions m_actions;
    bool m_hovering = false;
    QWidget *m_content; // everything inside the padding, dimmed as a whole while busy
    ProjectThumbnailView *m_thumbnail;
    QWidget *m_overlay = nullptr; // also while it fades out after the hover
    QGraphicsOpacityEffect *m_overlayOpacity = nullptr;
    AnimatedValue m_hover;          // the card's fill and outline, easing out over 0.2 s
    AnimatedValue m_overlayPresence; // the thumbnail's overlay, easing in and out over 0.2 s
    FrameTicker *m_frames;
    double m_shownScale = 1;
    CardOpenButton *m_open = nullptr;
    CardIconButton *m_backup = nullptr;
    CardIconButton *m_delete = nullptr;
};

} // namespace quorvel
