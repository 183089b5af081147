#pragma once

#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"

#include <QTimer>

namespace quorvel {

class HoverTooltipModifier;

// The toolbar's export tile: the clapper symbol at rest; while an export runs, a small
// indeterminate spinner in its place and the tile disabled, so a second export cannot start.
class VideoExportButton : public ToolbarIconButton {
    Q_OBJECT
public:
    // The platform's regular spinner is 20 points; the tile shows it at 0.6 of that.
    static constexpr double spinnerSide = 20 * 0.6;

    explicit VideoExportButton(QWidget *parent = nullptr);

    bool isExporting() const { return m_isExporting; }
    void setExporting(bool exporting);

protected:
    void paintLabel(QPainter &painter, const QRectF &tile, const QColor &color) override;

private:
    bool m_isExporting = false;
    HoverTooltipModifier *m_tooltip = nullptr;
    QTimer m_spinnerFrames;
};

} // namespace quorvel
