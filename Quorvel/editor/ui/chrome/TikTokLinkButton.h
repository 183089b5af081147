#pragma once

#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"

#include <QTimer>

#include <functional>

namespace quorvel {

class HoverTooltipModifier;

// The toolbar tile of the TikTok account: TikTok's glyph with a small status dot on its
// bottom-trailing corner, green once an account is linked and a soft grey before. While a link
// is being made, a small spinner stands in the glyph's place.
class TikTokLinkButton : public ToolbarIconButton {
    Q_OBJECT
public:
    static constexpr double glyphSide = 18;
    // The platform's regular spinner is 20 points; the tile shows it at 0.6 of that.
    static constexpr double spinnerSide = 20 * 0.6;
    static constexpr double dotSide = 9;
    static constexpr double unlinkedDotOpacity = 0.7;

    TikTokLinkButton(bool isLinked, bool isLinking, std::function<void()> action, QWidget *parent = nullptr);

    bool isLinked() const { return m_isLinked; }
    bool isLinking() const { return m_isLinking; }
    void setLinked(bool linked);
    void setLinking(bool linking);
    // The status dot's colour in the current state.
    QColor dotColor() const;

protected:
    void paintLabel(QPainter &painter, const QRectF &tile, const QColor &color) override;

private:
    void follow();

    bool m_isLinked;
    bool m_isLinking;
    std::function<void()> m_action;
    HoverTooltipModifier *m_tooltip = nullptr;
    QTimer m_spinnerFrames;
};

} // namespace quorvel
