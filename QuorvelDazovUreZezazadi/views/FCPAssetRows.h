#pragma once

// The assets list's two rows: the header of one Final Cut event, which folds the group and
// includes or skips the event, and one asset with its analysis state, opened by a double click.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetThumbnailPreview.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace quorvel {

class FCPStyledButton;

// A group without an event name or path gets no inclusion checkbox.
bool eventGroupHasEvent(const FCPAssetEventGroup &group);
// "Skipped", "analysed/analysable", or the number of assets.
QString eventGroupCountText(const FCPAssetEventGroup &group);
// The event name, or "Other media".
QString eventGroupTitle(const FCPAssetEventGroup &group);

struct FCPAssetStateLook {
    enum class Tone { skipped, analyzed, pending };
    QString symbol;
    Tone tone = Tone::pending;
    double rowOpacity = 1;
    bool operator==(const FCPAssetStateLook &) const = default;
};
FCPAssetStateLook assetStateLook(const QuorvelFinalCutAssetAnalysisReply::Item &item);
// The asset's path, its state sentence and how to open it, on three lines.
QString assetRowTooltip(const QuorvelFinalCutAssetAnalysisReply::Item &item);

class FCPEventGroupRow : public QWidget {
    Q_OBJECT
public:
    FCPEventGroupRow(FCPAssetEventGroup group, bool isExpanded, std::function<void()> onToggleFold,
                     std::function<void()> onToggleInclusion, QWidget *parent = nullptr);

    FCPStyledButton *foldButton() const { return m_fold; }
    // Absent for a group without an event.
    FCPStyledButton *inclusionButton() const { return m_inclusion; }
    QString countText() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    FCPAssetEventGroup m_group;
    std::function<void()> m_onToggleFold;
    FCPStyledButton *m_fold = nullptr;
    FCPStyledButton *m_inclusion = nullptr;
};

class FCPAssetRow : public QWidget {
    Q_OBJECT
public:
    FCPAssetRow(QuorvelFinalCutAssetAnalysisReply::Item item, std::optional<QString> workspacePath,
                std::function<void(const QString &)> onOpen, QWidget *parent = nullptr);

    bool isHovering() const { return m_isHovering; }
    const QuorvelFinalCutAssetAnalysisReply::Item &item() const { return m_item; }
    const FCPAssetThumbnailPreviewState &previewState() const { return m_previewState; }
    bool isPreviewPresented() const { return m_isPreviewPresented; }

    void setHovering(bool hovering);
    void schedulePreview();
    void cancelPreview();
    // Takes over from the row that showed the same asset before its list was made again: the
    // pointer resting on it, and the preview it showed or was about to show.
    void continueFrom(const FCPAssetRow &previous);

    static constexpr int previewMaxPixelSize = 360;
    static constexpr std::chrono::milliseconds hoverDebounce{200};

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> loadPreview(quint64 generation, QString workspacePath);
    void setPreview(FCPAssetThumbnailPreviewState state);

    QuorvelFinalCutAssetAnalysisReply::Item m_item;
    std::optional<QString> m_workspacePath;
    std::function<void(const QString &)> m_onOpen;
    bool m_isHovering = false;
    AnimatedValue m_hover{0};
    FrameTicker *m_ticker;
    FCPAssetThumbnailPreviewState m_previewState = FCPAssetThumbnailPreview::Idle{};
    bool m_isPreviewPresented = false;
    // Raised by every schedule and cancel: a preview task whose number is old has been cancelled.
    quint64 m_previewGeneration = 0;
    DelayedCall m_previewDebounce;
    QWidget *m_popover;
};

} // namespace quorvel
