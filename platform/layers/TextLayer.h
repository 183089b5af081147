/*
 * Declares a layer that shows a single string with its own font, size, colour, alignment and
 * overflow handling. Callers set these fields, and the two overrides read them whenever the layer
 * is measured or drawn, so no layout result is stored here.
 */
#pragma once

#include "platform/layers/Layer.h"

#include <QFont>

namespace quorvel::layers {

// A layer that draws one text in its bounds (above its background).
class TextLayer : public Layer {
public:
    enum class Alignment { left, center, right };
    enum class Truncation { none, end };

    static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

    const std::optional<QString> &string() const { return m_string; }
    void setString(const std::optional<QString> &text);
    const QFont &font() const { return m_font; }
    void setFont(const QFont &font);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    const QColor &foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor &color);
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment alignment) { m_alignment = alignment; }
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped) { m_wrapped = wrapped; }
    Truncation truncation() const { return m_truncation; }
    void setTruncation(Truncation truncation) { m_truncation = truncation; }

protected:
    void drawContent(QPainter &painter) const override;
    // Text that neither wraps nor is cut may run past the bounds.
    QRectF contentExtent() const override;

private:
    // No string and an empty string both draw nothing, yet setString() counts a switch between
    // them as a change.
    std::optional<QString> m_string;
    QFont m_font;
    // In logical pixels; above 0 it overrides the size in m_font, at 0 or below the font keeps its
    // own.
    double m_fontSize = 36;
    QColor m_foregroundColor = Qt::white;
    Alignment m_alignment = Alignment::left;
    bool m_wrapped = false;
    // Has an effect only while m_wrapped is false.
    Truncation m_truncation = Truncation::none;
};

} // namespace quorvel::layers
