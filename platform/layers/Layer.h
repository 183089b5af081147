#pragma once

#include "platform/layers/LayerAnimation.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quorvel::layers {

// Corners a corner radius applies to, in the layer's own y-down coordinates.
enum LayerCorner : unsigned {
    minXMinYCorner = 1, // top left
    maxXMinYCorner = 2, // top right
    minXMaxYCorner = 4, // bottom left
    maxXMaxYCorner = 8, // bottom right
    allCorners = 15,
};

// One node of a layer tree: a rectangle in its superlayer's coordinates (y grows downwards, as in
// a flipped view) with a background, a border, optional image contents and sublayers drawn in
// ascending z position (equal z in insertion order). Layers are shared: a tree holds its
// sublayers, a sublayer knows its superlayer without owning it. Every change tells the tree's
// root, whose host widget repaints. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    using Ptr = std::shared_ptr<Layer>;

    Layer();
    virtual ~Layer();
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;

    static Ptr make() { return std::make_shared<Layer>(); }

    // ---- Geometry ---------------------------------------------------------------------------
    QRectF frame() const { return m_frame; }
    // Inside a transaction with actions enabled a move of a layer in a tree animates.
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return {0, 0, m_frame.width(), m_frame.height()}; }
    QPointF position() const { return m_frame.center(); }
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z);
    // Kept for callers that set it; every layer draws y-down already.
    bool isGeometryFlipped() const { return m_geometryFlipped; }
    void setGeometryFlipped(bool flipped) { m_geometryFlipped = flipped; }

    // ---- Look -------------------------------------------------------------------------------
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    const std::optional<QColor> &backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<QColor> &color);
    const QColor &borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    unsigned maskedCorners() const { return m_maskedCorners; }
    void setMaskedCorners(unsigned corners);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    // A shadow under the layer and its sublayers, cast by what they draw: its colour (whose alpha
    // the opacity scales), how far it spreads and where it is moved to. None while the opacity is 0.
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    const QColor &shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF &offset);
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale) { m_contentsScale = scale; }
    // How contents fill the bounds: stretched, fitted whole, or covering them (cut at the sides).
    enum class ContentsGravity { resize, resizeAspect, resizeAspectFill };

    // Drawn over the bounds by the contents gravity, under the sublayers.
    const QImage &contents() const { return m_contents; }
    void setContents(const QImage &image);
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity);

    // ---- Tree -------------------------------------------------------------------------------
    Layer *superlayer() const { return m_superlayer; }
    const std::vector<Ptr> &sublayers() const { return m_sublayers; }
    // Moves the layer here from wherever it was, to the end.
    void addSublayer(const Ptr &layer);
    void insertSublayer(const Ptr &layer, std::size_t index);
    void removeFromSuperlayer();
    // Takes each of `leaving` out of its superlayer with one pass over each superlayer's list (one
    // by one, each removal costs the length of the list).
    static void removeFromSuperlayers(const std::vector<Ptr> &leaving);
    bool isAncestorOf(const Layer &layer) const;

    // ---- Animations -------------------------------------------------------------------------
    // Replaces an animation under the same key; a begin time of 0 becomes the current media time.
    void addAnimation(BasicAnimation animation, const QString &key);
    void removeAnimation(const QString &key);
    void removeAllAnimations();
    // The animation under `key` while it is attached (a finished one that is removed on
    // completion no longer is).
    std::optional<BasicAnimation> animation(const QString &key) const;
    QStringList animationKeys() const;
    // The values shown now: the model values with the attached animations applied.
    QRectF presentationFrame() const;
    double presentationOpacity() const;
    // Whether this layer or one shown below it has an animation that still changes what is shown
    // (kept with the extent, so asking costs nothing between changes).
    bool hasRunningAnimations(double now) const;
    // The areas, in the coordinates `origin` places this layer at, of the subtrees whose own
    // animations still run: what an animation frame has to repaint.
    void collectAnimatedAreas(double now, const QPointF &origin, std::vector<QRectF> &areas) const;

    // ---- Change marks -----------------------------------------------------------------------
    // How many changes every layer tree of the process has seen so far (main thread only).
    static quint64 changeCount() { return s_changeCount; }
    // The count at the last change of this layer or of one below it, a sublayer added, moved in
    // or taken out included: whoever remembers the count a pass of theirs ended at can tell
    // which of their layers others changed since, and leave the rest alone.
    quint64 lastChange() const { return m_lastChange; }

    // ---- Drawing ----------------------------------------------------------------------------
    // Called on every change of this tree when this layer is its root (the host widget).
    void setChangeObserver(std::function<void()> observer) { m_changeObserver = std::move(observer); }
    // Paints this layer and its sublayers, already translated to its frame's origin.
    void paint(QPainter &painter, double now) const;
    // The same, skipping every subtree that draws nothing inside `exposed` (in this layer's own
    // coordinates), so a frame costs what shows, not what the tree holds.
    void paint(QPainter &painter, double now, const QRectF &exposed) const;
    // Where this layer and its sublayers may draw, in its own coordinates; kept between changes.
    // A subtree with a sublayer moving under an animation counts as unbounded while it moves.
    QRectF subtreeExtent(double now) const;

protected:
    // Whatever a subclass draws above the background and contents, below the sublayers.
    virtual void drawContent(QPainter &painter) const;
    // Where drawContent may draw, in the layer's own coordinates (its bounds unless it says more).
    virtual QRectF contentExtent() const { return bounds(); }
    // Tells the root that something visible changed.
    void changed();

private:
    std::optional<double> animatedValue(const QString &keyPath, double now) const;
    void animateImplicitly(const QString &keyPath, double from, double to);
    QRectF shownFrame(double now) const;
    // Until when a moving sublayer keeps this subtree unbounded; none when none moves.
    std::optional<double> positionAnimationEnd(double now) const;
    void invalidateExtent();
    bool castsShadow() const { return m_shadowOpacity > 0 && m_shadowColor.alpha() > 0; }
    // Where the shadow of what lies in `extent` may reach.
    QRectF shadowExtent(const QRectF &extent) const;
    void paintBody(QPainter &painter, double now, const QRectF &exposed) const;
    void paintShadow(QPainter &painter, double now) const;
    void invalidatePaintOrder() { m_paintOrderValid = false; }
    const std::vector<const Layer *> &paintOrder() const;

    static inline quint64 s_changeCount = 0;
    quint64 m_lastChange = 0;
    QString m_name;
    QRectF m_frame;
    double m_zPosition = 0;
    bool m_geometryFlipped = false;
    bool m_hidden = false;
    double m_opacity = 1;
    std::optional<QColor> m_backgroundColor;
    QColor m_borderColor = Qt::black;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    unsigned m_maskedCorners = allCorners;
    bool m_masksToBounds = false;
    double m_shadowOpacity = 0;
    QColor m_shadowColor = Qt::black;
    double m_shadowRadius = 3;
    QPointF m_shadowOffset;
    double m_contentsScale = 1;
    QImage m_contents;
    ContentsGravity m_contentsGravity = ContentsGravity::resize;
    Layer *m_superlayer = nullptr;
    std::vector<Ptr> m_sublayers;
    std::vector<std::pair<QString, BasicAnimation>> m_animations;
    std::function<void()> m_changeObserver;
    // Caches of the drawing pass: the extent holds while valid and until its expiry (the end of
    // a sublayer's move); an invalid extent's ancestors are never valid.
    mutable QRectF m_subtreeExtent;
    mutable bool m_extentValid = false;
    mutable double m_extentExpiry = 0;
    mutable double m_animationsEnd = 0; // the latest end of an animation in the shown subtree
    mutable std::vector<const Layer *> m_paintOrder;
    mutable bool m_paintOrderValid = false;
    // The shadow last drawn, kept while nothing in the subtree changes and the scale stays.
    mutable QImage m_shadowImage;
    mutable QPointF m_shadowOrigin;
    mutable quint64 m_shadowMark = 0;
    mutable double m_shadowScale = 0;
};

// The path of a rectangle whose masked corners are rounded by `radius` (at most half a side).
QPainterPath roundedRectPath(const QRectF &rect, double radius, unsigned corners);

} // namespace quorvel::layers
