/*
 * Holds a tree of layers and paints it with QPainter at a given time, each sublayer in its
 * superlayer's coordinates. A property change may start an animation under the current
 * LayerTransaction and then calls changed(), which drops cached extents, marks the layer and its
 * ancestors and tells the root's observer. Painting uses the cached subtree extents to skip what
 * lies outside the exposed area, and the change marks to decide whether a shadow picture is still
 * good. Those caches are filled inside const methods without a lock, so one tree must not be
 * painted from two threads at once.
 */
#include "platform/layers/Layer.h"

#include "platform/imagefilters/ShadowBlur.h"
#include "platform/layers/LayerTransaction.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::layers {

namespace {

// Where an image of `size` lands in `bounds` under a gravity (centred when kept in proportion).
QRectF contentsRect(const QRectF &bounds, const QSize &size, Layer::ContentsGravity gravity)
{
    // Empty sizes are answered here, which also keeps the divisions below away from zero. For
    // bounds of 200 by 100 and an image of 100 by 100 the factors are 2 and 1: resizeAspect gives
    // 100 by 100 from x 50, while the filling gravity gives 200 by 200, reaching 50 above and
    // below the bounds.
    if (gravity == Layer::ContentsGravity::resize || size.isEmpty() || bounds.isEmpty())
        return bounds;
    const double sx = bounds.width() / size.width();
    const double sy = bounds.height() / size.height();
    const double scale = gravity == Layer::ContentsGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    QRectF rect(0, 0, size.width() * scale, size.height() * scale);
    rect.moveCenter(bounds.center());
    return rect;
}

// An ended animation can linger in m_animations until the next addAnimation sweeps it out. Readers
// of the list use this test to treat it as gone already.
bool isAttachedAt(const BasicAnimation &animation, double now)
{
    return !(animation.removedOnCompletion && animation.hasEnded(now));
}

} // namespace

Layer::Layer() = default;

Layer::~Layer()
{
    // Sublayers may live on through other references, and their plain back pointer would then
    // point to a destroyed layer.
    for (const Ptr &sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
}

void Layer::changed()
{
    invalidateExtent();
    // The layer and all its ancestors get the same new number. An ancestor can thus tell from its
    // own m_lastChange that something below it changed, which is how paintShadow knows its picture
    // is out of date. Layers below are not marked.
    const quint64 mark = ++s_changeCount;
    Layer *root = this;
    root->m_lastChange = mark;
    while (root->m_superlayer) {
        root = root->m_superlayer;
        root->m_lastChange = mark;
    }
    // Only the root's observer is called, and at once. Callers must have finished their edit
    // before calling changed(), since the observer may look at the tree.
    if (root->m_changeObserver)
        root->m_changeObserver();
}

void Layer::setFrame(const QRectF &frame)
{
    if (frame == m_frame)
        return;
    // The animated position is the centre of the frame. Moving (0, 0, 100, 50) to x 20 animates
    // position.x from 50 to 70, while resizing about the same centre animates nothing. The size
    // itself takes effect immediately.
    const QPointF oldPosition = m_frame.center();
    m_frame = frame;
    if (m_superlayer) {
        if (oldPosition.x() != frame.center().x())
            animateImplicitly(QStringLiteral("position.x"), oldPosition.x(), frame.center().x());
        if (oldPosition.y() != frame.center().y())
            animateImplicitly(QStringLiteral("position.y"), oldPosition.y(), frame.center().y());
    }
    changed();
}

void Layer::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    const double old = m_opacity;
    m_opacity = opacity;
    // A layer outside any superlayer changes without animation. The new value is stored first,
    // since adding an animation already reports a change.
    if (m_superlayer)
        animateImplicitly(QStringLiteral("opacity"), old, opacity);
    changed();
}

void Layer::animateImplicitly(const QString &keyPath, double from, double to)
{
    const LayerTransaction *transaction = LayerTransaction::current();
    if (!transaction || transaction->disablesActions() || transaction->animationDuration() <= 0)
        return;
    // A move caught in a running animation starts from where it is seen.
    if (const std::optional<double> shown = animatedValue(keyPath, mediaTime()))
        from = *shown;
    BasicAnimation animation;
    animation.keyPath = keyPath;
    animation.fromValue = from;
    animation.toValue = to;
    animation.duration = transaction->animationDuration();
    animation.timingFunction = transaction->timingFunction();
    // The key path serves as the key too, so a new implicit animation replaces the running one for
    // that property and does not pile up behind it.
    addAnimation(animation, keyPath);
}

// Contains a return and evaluates `value` twice, so it suits only void setters and arguments
// without side effects. An equal value returns early, which spares the cached extents and the
// observer.
#define QUORVEL_LAYER_SETTER(member, value)                                                                            \
    if (member == value)                                                                                               \
        return;                                                                                                        \
    member = value;                                                                                                    \
    changed();

void Layer::setZPosition(double z)
{
    if (m_zPosition == z)
        return;
    m_zPosition = z;
    // The sorted order is kept by the superlayer, and changed() drops only extents, so the
    // superlayer has to be told separately.
    if (m_superlayer)
        m_superlayer->invalidatePaintOrder();
    changed();
}
void Layer::setHidden(bool hidden) { QUORVEL_LAYER_SETTER(m_hidden, hidden) }
void Layer::setBackgroundColor(const std::optional<QColor> &color) { QUORVEL_LAYER_SETTER(m_backgroundColor, color) }
void Layer::setBorderColor(const QColor &color) { QUORVEL_LAYER_SETTER(m_borderColor, color) }
void Layer::setBorderWidth(double width) { QUORVEL_LAYER_SETTER(m_borderWidth, width) }
void Layer::setCornerRadius(double radius) { QUORVEL_LAYER_SETTER(m_cornerRadius, radius) }
void Layer::setMaskedCorners(unsigned corners) { QUORVEL_LAYER_SETTER(m_maskedCorners, corners) }
void Layer::setMasksToBounds(bool masks) { QUORVEL_LAYER_SETTER(m_masksToBounds, masks) }
void Layer::setShadowOpacity(double opacity) { QUORVEL_LAYER_SETTER(m_shadowOpacity, opacity) }
void Layer::setShadowColor(const QColor &color) { QUORVEL_LAYER_SETTER(m_shadowColor, color) }
void Layer::setShadowRadius(double radius) { QUORVEL_LAYER_SETTER(m_shadowRadius, std::max(radius, 0.0)) }
void Layer::setShadowOffset(const QPointF &offset) { QUORVEL_LAYER_SETTER(m_shadowOffset, offset) }

#undef QUORVEL_LAYER_SETTER

void Layer::setContents(const QImage &image)
{
    // The new image is not compared with the old one, so each call counts as a change.
    m_contents = image;
    changed();
}

void Layer::setContentsGravity(ContentsGravity gravity)
{
    if (m_contentsGravity == gravity)
        return;
    m_contentsGravity = gravity;
    changed();
}

void Layer::addSublayer(const Ptr &layer)
{
    insertSublayer(layer, std::numeric_limits<std::size_t>::max()); // clamped to the end
}

void Layer::insertSublayer(const Ptr &layer, std::size_t index)
{
    // Taking in itself or one of its ancestors would make the tree a loop, and the walks up to the
    // root would never end.
    if (!layer || layer.get() == this || layer->isAncestorOf(*this))
        return;
    const Ptr keep = layer; // the old superlayer may hold the last reference
    keep->removeFromSuperlayer();
    // The limit is applied after the removal, because a layer moved within the same superlayer has
    // just shortened the list. With three sublayers, moving one to index 3 ends at index 2, the
    // last place.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->m_superlayer = this;
    invalidatePaintOrder();
    changed();
    // changed() marks this layer and those above it, not the one taken in.
    keep->m_lastChange = s_changeCount; // moved in: changed where it now is
}

void Layer::removeFromSuperlayer()
{
    Layer *parent = m_superlayer;
    if (!parent)
        return;
    // The superlayer's list may hold the last reference, and erasing it would destroy this layer
    // while the method still runs.
    const Ptr keep = shared_from_this();
    auto &siblings = parent->m_sublayers;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    m_superlayer = nullptr;
    parent->invalidatePaintOrder();
    parent->changed();
}

// Takes out many layers with one pass over each parent's list and one change report per parent,
// where single removals would cost both for each layer. Null entries, layers without a superlayer
// and repeated ones are skipped.
void Layer::removeFromSuperlayers(const std::vector<Ptr> &leaving)
{
    std::vector<Layer *> parents;
    for (const Ptr &layer : leaving)
        if (layer && layer->m_superlayer) {
            if (std::find(parents.cbegin(), parents.cend(), layer->m_superlayer) == parents.cend())
                parents.push_back(layer->m_superlayer);
            layer->m_superlayer = nullptr; // marks it: each parent's pass takes the marked ones
        }
    // `leaving` holds every layer taken out until the passes end.
    for (Layer *parent : parents) {
        auto &sublayers = parent->m_sublayers;
        sublayers.erase(std::remove_if(sublayers.begin(), sublayers.end(),
                                       [parent](const Ptr &layer) { return layer->m_superlayer != parent; }),
                        sublayers.end());
        parent->invalidatePaintOrder();
        parent->changed();
    }
}

bool Layer::isAncestorOf(const Layer &layer) const
{
    for (const Layer *node = layer.m_superlayer; node; node = node->m_superlayer)
        if (node == this)
            return true;
    return false;
}

void Layer::addAnimation(BasicAnimation animation, const QString &key)
{
    const double now = mediaTime();
    // A begin time of 0 means "from now on".
    if (animation.beginTime == 0)
        animation.beginTime = now;
    // One key holds one animation, so an older one goes. Ended animations are swept out on the
    // same pass, which keeps the list from growing. The new entry goes to the end, where
    // animatedValue gives it precedence.
    std::erase_if(m_animations, [&](const auto &entry) { return entry.first == key || !isAttachedAt(entry.second, now); });
    m_animations.emplace_back(key, animation);
    changed();
}

void Layer::removeAnimation(const QString &key)
{
    if (std::erase_if(m_animations, [&](const auto &entry) { return entry.first == key; }) > 0)
        changed();
}

void Layer::removeAllAnimations()
{
    if (m_animations.empty())
        return;
    m_animations.clear();
    changed();
}

std::optional<BasicAnimation> Layer::animation(const QString &key) const
{
    const double now = mediaTime();
    for (const auto &[name, animation] : m_animations)
        if (name == key && isAttachedAt(animation, now))
            return animation;
    return std::nullopt;
}

QStringList Layer::animationKeys() const
{
    const double now = mediaTime();
    QStringList keys;
    for (const auto &[name, animation] : m_animations)
        if (isAttachedAt(animation, now))
            keys.append(name);
    return keys;
}

// Gives nothing when no attached animation supplies a value, and callers then use the property's
// stored value.
std::optional<double> Layer::animatedValue(const QString &keyPath, double now) const
{
    std::optional<double> value;
    for (const auto &[name, animation] : m_animations)
        if (animation.keyPath == keyPath && isAttachedAt(animation, now))
            if (const std::optional<double> shown = animation.valueAt(now))
                value = shown; // the animation added last wins
    return value;
}

QRectF Layer::presentationFrame() const
{
    return shownFrame(mediaTime());
}

double Layer::presentationOpacity() const
{
    return animatedValue(QStringLiteral("opacity"), mediaTime()).value_or(m_opacity);
}

// Adds the areas that need repainting while animations run. `origin` is where this layer's top
// left corner lies in the caller's coordinates. A layer with an unfinished animation of its own
// reports its whole subtree as one area; otherwise the search goes on below it, following each
// sublayer to where it is shown at `now`.
void Layer::collectAnimatedAreas(double now, const QPointF &origin, std::vector<QRectF> &areas) const
{
    if (m_hidden || !hasRunningAnimations(now))
        return;
    const bool runs = std::any_of(m_animations.begin(), m_animations.end(), [now](const auto &entry) {
        return now < entry.second.beginTime + entry.second.duration;
    });
    if (runs) {
        areas.push_back(subtreeExtent(now).translated(origin));
        return;
    }
    for (const Ptr &sublayer : m_sublayers)
        sublayer->collectAnimatedAreas(now, origin + sublayer->shownFrame(now).topLeft(), areas);
}

bool Layer::hasRunningAnimations(double now) const
{
    // Called for its side effect: m_animationsEnd is up to date only once the extent has been
    // worked out.
    subtreeExtent(now); // keeps the subtree's last animation end with its extent
    return now < m_animationsEnd;
}

QPainterPath roundedRectPath(const QRectF &rect, double radius, unsigned corners)
{
    QPainterPath path;
    // The radius is at most half the shorter side, so opposite arcs cannot overlap: 30 on a
    // rectangle of 100 by 20 becomes 10.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0 || (corners & allCorners) == 0) {
        path.addRect(rect);
        return path;
    }
    const auto cornerRadius = [&](unsigned corner) { return (corners & corner) ? r : 0.0; };
    const double tl = cornerRadius(minXMinYCorner), tr = cornerRadius(maxXMinYCorner);
    const double bl = cornerRadius(minXMaxYCorner), br = cornerRadius(maxXMaxYCorner);
    // The outline runs clockwise from the top left. Qt counts angles counterclockwise, hence the
    // sweeps of -90 degrees. A corner that is not selected has radius 0, so the lines meet in a
    // right angle there and its arc is skipped.
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    if (tr > 0)
        path.arcTo(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0)
        path.arcTo(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0)
        path.arcTo(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0)
        path.arcTo(rect.left(), rect.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

void Layer::drawContent(QPainter &) const {}

void Layer::invalidateExtent()
{
    // A hidden or moving sublayer is left out of its superlayer's extent and may stay invalid
    // below a valid one, so the walk always reaches the superlayer.
    m_extentValid = false;
    for (Layer *node = m_superlayer; node && node->m_extentValid; node = node->m_superlayer)
        node->m_extentValid = false;
}

// The list holds plain pointers into m_sublayers. Any code that adds or removes a sublayer must
// call invalidatePaintOrder, or a later paint would follow a pointer to a layer that may be gone.
const std::vector<const Layer *> &Layer::paintOrder() const
{
    if (!m_paintOrderValid) {
        m_paintOrder.clear();
        m_paintOrder.reserve(m_sublayers.size());
        for (const Ptr &sublayer : m_sublayers)
            m_paintOrder.push_back(sublayer.get());
        // The sort has to be stable: layers with equal z keep their insertion order, so the one
        // added later is painted on top.
        std::stable_sort(m_paintOrder.begin(), m_paintOrder.end(),
                         [](const Layer *a, const Layer *b) { return a->m_zPosition < b->m_zPosition; });
        m_paintOrderValid = true;
    }
    return m_paintOrder;
}

QRectF Layer::shownFrame(double now) const
{
    QRectF frame = m_frame;
    if (m_animations.empty())
        return frame;
    if (const std::optional<double> x = animatedValue(QStringLiteral("position.x"), now))
        frame.moveCenter({*x, frame.center().y()});
    // Reads the centre after the horizontal move, so animations of both axes add up. The size is
    // that of the stored frame throughout.
    if (const std::optional<double> y = animatedValue(QStringLiteral("position.y"), now))
        frame.moveCenter({frame.center().x(), *y});
    return frame;
}

// Tells until when the layer's place can differ from its stored frame; nothing means no position
// animation is attached. With several, the latest end counts.
std::optional<double> Layer::positionAnimationEnd(double now) const
{
    std::optional<double> end;
    for (const auto &[name, animation] : m_animations) {
        if (!animation.keyPath.startsWith(QLatin1String("position")) || !isAttachedAt(animation, now))
            continue;
        // One that stays attached after its end holds its last value for as long as it is there.
        const double until = animation.removedOnCompletion ? animation.beginTime + animation.duration
                                                           : std::numeric_limits<double>::infinity();
        end = std::max(end.value_or(until), until);
    }
    return end;
}

// Gives the area the layer and its visible sublayers can paint, in the layer's own coordinates.
// The result is kept until a change below it or until m_extentExpiry, when a moving sublayer comes
// to rest.
QRectF Layer::subtreeExtent(double now) const
{
    if (m_extentValid && now < m_extentExpiry)
        return m_subtreeExtent;
    // A finite stand for "anywhere". The tests against 1e8 here and in paintShadow recognise it.
    static const QRectF unbounded(-1e9, -1e9, 2e9, 2e9);
    QRectF extent = contentExtent() | bounds();
    double expiry = std::numeric_limits<double>::infinity();
    double animationsEnd = -std::numeric_limits<double>::infinity();
    for (const auto &[name, animation] : m_animations)
        animationsEnd = std::max(animationsEnd, animation.beginTime + animation.duration);
    for (const Ptr &sublayer : m_sublayers) {
        if (sublayer->m_hidden)
            continue;
        // Worked out even for a moving sublayer, because the call refreshes the two end times read
        // from it just below.
        const QRectF below = sublayer->subtreeExtent(now);
        animationsEnd = std::max(animationsEnd, sublayer->m_animationsEnd);
        expiry = std::min(expiry, sublayer->m_extentExpiry);
        if (const std::optional<double> end = sublayer->positionAnimationEnd(now)) {
            // A moving sublayer would need a new extent at each frame, so the layer counts as
            // unbounded until the move ends. For an animation begun at 10 and lasting 0.25 the
            // cached value holds until 10.25 and is then worked out from the stored frame.
            extent = unbounded;
            expiry = std::min(expiry, *end);
            continue;
        }
        extent |= below.translated(sublayer->m_frame.topLeft());
    }
    if (castsShadow() && extent.width() < 1e8 && extent.height() < 1e8)
        extent |= shadowExtent(extent);
    // Comes last so that it also cuts off the shadow, as paintShadow does, and brings an unbounded
    // extent back to the bounds.
    if (m_masksToBounds)
        extent &= bounds();
    m_subtreeExtent = extent;
    m_extentExpiry = expiry;
    m_animationsEnd = animationsEnd;
    m_extentValid = true;
    return extent;
}

void Layer::paint(QPainter &painter, double now) const
{
    paint(painter, now, QRectF(-1e9, -1e9, 2e9, 2e9));
}

// `exposed` is in this layer's own coordinates and serves only to skip sublayers; it does not
// clip.
void Layer::paint(QPainter &painter, double now, const QRectF &exposed) const
{
    if (m_hidden)
        return;
    const double opacity = animatedValue(QStringLiteral("opacity"), now).value_or(m_opacity);
    if (opacity <= 0)
        return;
    painter.save();
    // Multiplies with what the superlayers have set, so a layer at 0.5 inside another at 0.5 draws
    // at 0.25. The factor applies to each drawing step separately.
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    if (castsShadow())
        paintShadow(painter, now);
    paintBody(painter, now, exposed);
    painter.restore();
}

// Draws everything except the shadow, from back to front: background, image, own content,
// sublayers, border. paintShadow calls it too, with a painter on its own picture, so it must not
// rely on the target being the screen.
void Layer::paintBody(QPainter &painter, double now, const QRectF &exposed) const
{
    const QRectF bounds = this->bounds();
    const QPainterPath shape = roundedRectPath(bounds, m_cornerRadius, m_maskedCorners);
    if (m_backgroundColor && m_backgroundColor->alpha() > 0)
        painter.fillPath(shape, *m_backgroundColor);
    painter.save();
    if (m_masksToBounds)
        painter.setClipPath(shape, Qt::IntersectClip);
    if (!m_contents.isNull())
        painter.drawImage(contentsRect(bounds, m_contents.size(), m_contentsGravity), m_contents);
    drawContent(painter);
    const QRectF seen = m_masksToBounds ? exposed & bounds : exposed;
    for (const Layer *sublayer : paintOrder()) {
        if (sublayer->m_hidden)
            continue;
        // Uses the place shown at `now`, so a layer in motion is tested and drawn where it is
        // seen.
        const QRectF frame = sublayer->shownFrame(now);
        // A pixel of slack for antialiased edges.
        const QRectF local = seen.translated(-frame.topLeft()).adjusted(-1, -1, 1, 1);
        if (!local.intersects(sublayer->subtreeExtent(now)))
            continue;
        painter.save();
        painter.translate(frame.topLeft());
        sublayer->paint(painter, now, local);
        painter.restore();
    }
    painter.restore(); // the own mask ends before the border
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // The border lies inside the bounds, as the platform draws it.
        const double inset = m_borderWidth / 2;
        // A pen paints half its width on either side of the path. With a width of 4 the path runs
        // 2 inside the bounds and the stroke covers 0 to 4. The radius shrinks by the same 2, so
        // the outer edge keeps the layer's own radius.
        const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
        QPen pen(m_borderColor, m_borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRectPath(inner, std::max(m_cornerRadius - inset, 0.0), m_maskedCorners));
    }
}

// A shadow's radius is about the standard deviation of its blur, which fades out within three.
constexpr double shadowReachPerRadius = 3;

QRectF Layer::shadowExtent(const QRectF &extent) const
{
    // A radius of 4 reaches 13 beyond the shifted extent on each side.
    const double reach = m_shadowRadius * shadowReachPerRadius + 1; // a pixel of slack for rounding
    return extent.translated(m_shadowOffset).adjusted(-reach, -reach, reach, reach);
}

void Layer::paintShadow(QPainter &painter, double now) const
{
    // The shadow is cast by the body alone, drawn once into a picture at the painter's scale,
    // blurred and tinted; it is drawn again only after a change below or while something moves.
    const QTransform &device = painter.deviceTransform();
    // The square root of the determinant is the painter's average scale: a factor of 2 on both
    // axes gives 4, hence 2. The lower limit keeps the division by `scale` at the end away from
    // zero.
    const double scale = std::max(std::sqrt(std::abs(device.determinant())), 1e-3);
    if (m_shadowImage.isNull() || m_shadowMark != m_lastChange || m_shadowScale != scale || hasRunningAnimations(now)) {
        QRectF area = subtreeExtent(now);
        if (area.width() >= 1e8 || area.height() >= 1e8)
            area = shadowExtent(bounds()); // a sublayer on the move: its own shadow follows it
        // Whole units that fully cover the area, so rounding cuts nothing off at the edges.
        area = area.toAlignedRect();
        const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
        // An empty picture or one over 8192 pixels on a side is not made, and the layer then
        // appears without its shadow.
        if (pixels.isEmpty() || pixels.width() > 8192 || pixels.height() > 8192)
            return;
        QImage body(pixels, QImage::Format_ARGB32_Premultiplied);
        body.fill(Qt::transparent);
        {
            // The inner block ends the painter before the picture is handed to the blur.
            QPainter bodyPainter(&body);
            bodyPainter.setRenderHints(painter.renderHints());
            bodyPainter.scale(scale, scale);
            bodyPainter.translate(-area.topLeft());
            paintBody(bodyPainter, now, area);
        }
        QColor colour = m_shadowColor;
        // The colour's own alpha and the shadow opacity multiply: 0.5 and 0.5 give 0.25.
        colour.setAlphaF(float(std::clamp(m_shadowColor.alphaF() * m_shadowOpacity, 0.0, 1.0)));
        m_shadowImage = blurredShadow(body, colour, m_shadowRadius * shadowReachPerRadius * scale);
        m_shadowOrigin = area.topLeft();
        // Remembers the state the picture was made from. The next call compares both values with
        // the current ones to decide whether to draw it again.
        m_shadowMark = m_lastChange;
        m_shadowScale = scale;
    }
    painter.save();
    if (m_masksToBounds)
        painter.setClipPath(roundedRectPath(bounds(), m_cornerRadius, m_maskedCorners), Qt::IntersectClip);
    // The picture is in device pixels, so dividing by the scale brings it back to layer units. The
    // offset is applied here and not drawn into the picture.
    painter.drawImage(QRectF(m_shadowOrigin + m_shadowOffset, QSizeF(m_shadowImage.size()) / scale), m_shadowImage);
    painter.restore();
}

} // namespace quorvel::layers
