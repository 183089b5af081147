#pragma once

// The chat view's attached assets: a header with the "Assets" collapse toggle, the count and the
// add button, and below it, while expanded, a sideways-scrolling row of chips, one per asset of
// the current draft. A chip shows the asset's type symbol, name, upload status and a remove
// button; while hover previews are on, resting the pointer on it opens its preview. Previews are
// off whenever the bar is toggled and come back 220 ms after an expansion.

#include "Quorvel/editor/ui/chat-view/attachments/AssetScrollDiagnosticView.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentHoverPreview.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TimelineModel.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SlideFadeSlot.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace quorvel {

class AttachmentChip : public QWidget {
    Q_OBJECT
public:
    // The 14-point symbols padded 6 above and below.
    static constexpr int chipHeight = 14 + 2 * 6;

    AttachmentChip(AssetModel asset, std::optional<UploadUIStatusModel> status, bool isHoverPreviewEnabled,
                   std::function<void()> onRemove, QWidget *parent = nullptr);
    ~AttachmentChip() override;

    const AssetModel &asset() const { return m_asset; }
    void setStatus(std::optional<UploadUIStatusModel> status);
    std::optional<UploadUIStatusModel> status() const { return m_status; }
    void setHoverPreviewEnabled(bool enabled);
    bool isHovering() const { return m_isHovering; }
    // The capsule's ground opacity: 0.18 for a failed upload, else 0.2 under the pointer, 0.12.
    double backgroundOpacity() const;
    QToolButton *removeButton() const { return m_remove; }
    AttachmentHoverPreview *preview() const { return m_preview; }
    void setHovering(bool hovering);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void presentPreview(bool shown);

    AssetModel m_asset;
    std::optional<UploadUIStatusModel> m_status;
    bool m_isHoverPreviewEnabled;
    std::function<void()> m_onRemove;
    bool m_isHovering = false;
    QToolButton *m_remove;
    QPointer<QWidget> m_popover;
    QPointer<AttachmentHoverPreview> m_preview;
    FrameTicker *m_uploadFrames; // turns the uploading spinner
};

class AttachedAssetsBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds hoverPreviewEnableDelay{220};

    struct Inputs {
        std::function<std::optional<UploadUIStatusModel>(const AssetModel &)> uploadStatus;
        std::function<void(const AssetModel &)> removeAttachedAsset;
    };

    // `addAssetsButton` may be null (no project view model to import through).
    AttachedAssetsBar(Inputs inputs, QWidget *addAssetsButton, QWidget *parent = nullptr);

    void setAttachedAssets(const QList<AssetModel> &assets);
    void refreshStatuses();

    bool isCollapsed() const { return m_isCollapsed; }
    bool areHoverPreviewsEnabled() const { return m_areHoverPreviewsEnabled; }
    // The toggle's action; nothing while no asset is attached.
    void toggleAssetsBarExpansion();
    // The chat view left the screen: previews off and the pending switch-on dropped.
    void disableHoverPreviews();

    QAbstractButton *toggle() const { return m_toggle; }
    QLabel *countLabel() const { return m_count; }
    QScrollArea *chipRow() const { return m_chipScroll; }
    QList<AttachmentChip *> chips() const;
    AssetScrollDiagnosticView *scrollProbe() const { return m_probe; }

    // 0 closed, 1 open: the chip row comes down from the top while it fades in, and goes back up.
    double rowPresence() const { return m_chipSlot->presence(); }
    static constexpr double rowMotionSeconds = 0.18;

private:
    void scheduleHoverPreviews();
    void rebuildChips();
    void setHoverPreviewsEnabled(bool enabled);
    void refreshHeader(bool animated = false);

    Inputs m_inputs;
    QList<AssetModel> m_assets;
    bool m_isCollapsed = false;
    bool m_areHoverPreviewsEnabled = false;
    DelayedCall m_hoverEnable{this};
    QAbstractButton *m_toggle;
    QLabel *m_count;
    SlideFadeSlot *m_chipSlot; // the room the row takes, opening and closing with it
    QScrollArea *m_chipScroll;
    QWidget *m_chipContent;
    QHBoxLayout *m_chipLayout;
    QHash<QUuid, AttachmentChip *> m_chips;
    QPointer<AssetScrollDiagnosticView> m_probe;
};

} // namespace quorvel
