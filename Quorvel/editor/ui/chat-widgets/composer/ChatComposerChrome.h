#pragma once

// The chat composer's look: the raised dock behind it, the ground and outline of its input
// area, and the rounded shape behind its action buttons. Each draws only what its fields say and
// lets the pointer through; the composer lays them under its parts.

#include <QColor>
#include <QWidget>

namespace quorvel {

class ShadowUnderlay;

// The composer's layouts; the input area's chrome tells the side panel from the other two.
enum class ComposerVariant { fullPage, chatModeOpener, sidePanel };

namespace ChatComposerMetrics {
inline constexpr double dockCornerRadius = 18;
inline constexpr double contentCornerRadius = 14;
inline constexpr double actionCornerRadius = 10;
inline constexpr int voiceButtonSize = 26;
inline constexpr double dockShadowRadius = 6;
inline constexpr double dockShadowOffset = 2;
inline constexpr int actionButtonSize = 28;
inline constexpr int pillHeight = 26;
inline constexpr int composerPadding = 8;
inline constexpr int composerBottomInset = 8;
inline constexpr int composerSideInset = 8;
} // namespace ChatComposerMetrics

// The dock: a dark rounded slab filling the widget. Its shadow falls outside it, so it is drawn
// by a ChatComposerDockShadow that stands under it.
class ChatComposerDockChrome : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposerDockChrome(QWidget *parent = nullptr);
    // The slab's rectangle: the whole widget.
    QRectF slabRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The dock's soft shadow, black at 0.09 blurred over 6 points and 2 points down, which reaches
// past the dock's edges: an underlay under `dock` that follows it, in the nearest ancestor with
// room for the whole blur.
ShadowUnderlay *makeDockShadow(QWidget *dock);

// The input area's ground (none in the side panel) and its outline (the accent while focused).
class ChatComposerContentChrome : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposerContentChrome(bool isFocused = false, ComposerVariant variant = ComposerVariant::fullPage,
                                       QWidget *parent = nullptr);
    void setFocused(bool isFocused);
    void setVariant(ComposerVariant variant);
    bool isFocused() const { return m_isFocused; }
    ComposerVariant variant() const { return m_variant; }

    QColor fillColor() const;   // transparent in the side panel
    QColor strokeColor() const; // transparent for an unfocused side panel
    double strokeWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isFocused;
    ComposerVariant m_variant;
};

// The rounded ground of an action button: a gradient from `tint` when primary, else a faint
// white that ignores the tint.
class ChatComposerActionShape : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposerActionShape(QColor tint = Qt::gray, bool isPrimary = false, QWidget *parent = nullptr);
    void setLook(QColor tint, bool isPrimary);
    // Draws the shape into `rect` with the given look; the voice button draws its ground with it.
    static void paintShape(QPainter &painter, const QRectF &rect, const QColor &tint, bool isPrimary);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    bool m_isPrimary;
};

} // namespace quorvel
