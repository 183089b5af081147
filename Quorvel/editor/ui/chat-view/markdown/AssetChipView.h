#pragma once

// The capsule that stands in a chat message for an asset named by its workspace path: the kind of
// asset and its file name, a tooltip that tells whether the message's assets hold it, and, when
// they do and a preview window is offered, a click that shows the asset in that one window.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvel {

class AssetChipView : public QWidget {
    Q_OBJECT
public:
    enum class State { missing, referenceOnly, previewable };
    static constexpr QSize previewWindowSize{720, 540};

    AssetChipView(AssetPathReference reference, std::optional<AssetModel> resolvedAsset,
                  SwiftUIWindowHost *previewWindowHost, QWidget *parent = nullptr);

    State state() const;
    QString symbolName() const;
    QColor tintColor() const;
    double fillOpacity() const;
    double strokeOpacity() const;
    double chipOpacity() const;
    QString tooltipText() const;
    const AssetPathReference &reference() const { return m_reference; }

    // Shows the asset in the host's window; nothing without an asset or a host.
    void openPreview();
    // What the preview window shows of an asset.
    static QWidget *previewContent(const AssetModel &asset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static QFont iconFont();
    static QFont nameFont();

    AssetPathReference m_reference;
    std::optional<AssetModel> m_resolvedAsset;
    QPointer<SwiftUIWindowHost> m_previewWindowHost;
};

} // namespace quorvel
