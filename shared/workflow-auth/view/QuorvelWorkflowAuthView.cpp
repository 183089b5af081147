/*
 * Builds and paints the sign-in screen. The model's state and the busy flag meet in render, which
 * has WorkflowAuthStatusArea::decide choose between nothing, a progress row and a banner, then
 * locks the buttons and spaces the column to match. The height chooses one of two sets of
 * measures, and render runs again only when a resize moves from one set to the other. Clicks go
 * back to the model or to the openManager callback after the lock has been tested again. The glows
 * and shadows of the buttons lie outside their faces, so the screen paints them in its own
 * paintEvent, and OpenAppButton has to ask its parent for a repaint as its looks move.
 */
#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/shapes/ContinuousCorners.h"
#include "shared/ui-kit/AnimatedLogo.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/GlowingSignInButton.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSpacerItem>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

using Case = QuorvelWorkflowAuthModel::State::Case;

QColor srgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Cyan leaves the switch by its break, so the last return serves it and also ends the function for
// a value outside the enum.
QColor tintColour(WorkflowAuthStatusArea::Tint tint)
{
    switch (tint) {
    case WorkflowAuthStatusArea::Tint::orange:
        return QColor(255, 149, 0);
    case WorkflowAuthStatusArea::Tint::red:
        return QColor(255, 59, 48);
    case WorkflowAuthStatusArea::Tint::cyan:
        break;
    }
    return QColor(50, 173, 230);
}

// A provider's mark, drawn here: the artwork of the brands is not shipped.
QIcon letterIcon(const QString &letter, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    // A new pixmap holds undefined pixels; without this fill they would show around the letter.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

// The apple of "Continue with Apple", drawn: no font here has the mark. A body of two lobes
// with a bite out of its right side, and a leaf above it.
QIcon appleIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    // The lobes span 7 to 22 and 16 to 31 across, so they overlap from 16 to 22.
    body.addEllipse(QRectF(7, 12, 15, 22));
    body.addEllipse(QRectF(16, 12, 15, 22));
    // The default odd-even rule would leave that overlap as a hole. With the winding rule it
    // counts as inside, and simplified() then merges both lobes into one outline before the bite
    // is cut from the right edge.
    body.setFillRule(Qt::WindingFill);
    QPainterPath bite;
    bite.addEllipse(QRectF(26, 17, 9, 10));
    painter.fillPath(body.simplified().subtracted(bite), colour);
    QPainterPath leaf;
    leaf.moveTo(19, 11);
    leaf.cubicTo(19, 6, 22, 3, 26, 3);
    leaf.cubicTo(26, 7, 23, 11, 19, 11);
    painter.fillPath(leaf, colour);
    return QIcon(pixmap);
}

// Gives a style sheet colour. The colour's own alpha is ignored and the opacity takes its place
// with two decimals, as in rgba(255,59,48,0.92) for the text of a red banner.
QString rgba(const QColor &colour, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(formatFixed(opacity, 2));
}

} // namespace

// The bound is strict: a height of 559 is compact, 560 is not. As there are just two sets of
// values, comparing the compact flag is enough to tell whether the layout has changed, which
// resizeEvent relies on.
WorkflowAuthScreenLayout WorkflowAuthScreenLayout::forHeight(double height)
{
    const bool compact = height < 560;
    return {compact, compact ? 130.0 : 180.0, compact ? 28.0 : 32.0, compact ? -96.0 : -120.0, compact ? 18.0 : 48.0};
}

// The single rule for when sign-in must not start: render uses it for how the buttons look, and
// the click handlers ask it again.
bool isWorkflowAuthLocked(const QuorvelWorkflowAuthModel::State &state, bool isBusy)
{
    return isBusy || state.kind == Case::checking;
}

WorkflowAuthStatusArea WorkflowAuthStatusArea::decide(const QuorvelWorkflowAuthModel::State &state, bool isBusy)
{
    using Kind = WorkflowAuthStatusArea::Kind;
    // Being busy wins over the state: a failed or expired session shows the progress row, not its
    // banner, for as long as the caller is busy. The words still come from the state.
    if (isBusy || state.kind == Case::checking)
        return {Kind::progress, state.statusMessage(), Tint::cyan, QString()};
    switch (state.kind) {
    case Case::authenticated:
    case Case::missing:
        return {};
    // The account named by the value goes into the sentence; with no value or an empty one the
    // state's general message stands in, so the sentence never has a gap in it.
    case Case::expired:
        return {Kind::banner,
                state.value && !state.value->isEmpty()
                    ? QStringLiteral("Your Final Cut extension session for ") + *state.value + QStringLiteral(" has expired.")
                    : state.statusMessage(),
                Tint::orange, QStringLiteral("person.crop.circle.badge.exclamationmark")};
    // The value is the error text itself. Without one the banner still appears, with its symbol
    // and no words.
    case Case::failed:
        return {Kind::banner, state.value.value_or(QString()), Tint::red, QStringLiteral("exclamationmark.triangle.fill")};
    default:
        return {Kind::banner, state.statusMessage(), Tint::cyan, QStringLiteral("info.circle.fill")};
    }
}

namespace {

// The open-app button's label: the symbol and the text, both 13 semibold, 8 apart; and the
// room kept around its capsule for the lift of its hover and press looks.
constexpr int kOpenAppLabelSpacing = 8;
// Hovered, a capsule 34 high grows by about 0.43 at its top and bottom and rises by 1, well within
// 4. Sideways it grows by 1.25 % of its width at each end, so the room suffices up to a capsule
// 320 wide.
constexpr int kOpenAppRoom = 4;

// sizeHint and paintEvent both take their font from here, so the label is drawn in the font it was
// measured with.
QFont openAppFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

OpenAppButton::OpenAppButton(QWidget *parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Open Quorvel app"));
    setToolTip(QStringLiteral("Open the Quorvel app to sign in"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The predicate reports movement while either look is still on its way to its target.
    m_ticker = new FrameTicker(this, [this] { return !m_hover.isSettled() || !m_press.isSettled(); });
    // The shadow is painted by the parent, partly outside this widget, so repainting the button
    // does not renew it. This timer asks the parent for it about 60 times a second while a look is
    // moving.
    m_shadowFrames = new QTimer(this);
    m_shadowFrames->setInterval(16);
    connect(m_shadowFrames, &QTimer::timeout, this, &OpenAppButton::refreshShadow);
}

// Disabling runs changeEvent at once, which ends a press under way. Locking also halves the
// opacity of both face and shadow, so the button and the parent's area around it are both
// repainted.
void OpenAppButton::setLocked(bool locked)
{
    m_locked = locked;
    setEnabled(!locked);
    update();
    refreshShadow();
}

// The capsule is 34 high with 16 of padding at each end of the label, and the room goes round it.
// A label 132 wide gives 132 + 32 + 8 = 172 by 42.
QSize OpenAppButton::sizeHint() const
{
    const QFontMetrics metrics(openAppFont(font()));
    const int label = metrics.horizontalAdvance(symbolGlyph(QStringLiteral("arrow.up.forward.app"))) + kOpenAppLabelSpacing +
                      metrics.horizontalAdvance(text());
    return {label + 2 * 16 + 2 * kOpenAppRoom, 34 + 2 * kOpenAppRoom};
}

// The target is set first, so that the looks no longer count as settled when refreshShadow tests
// them. The timer starts last because refreshShadow may stop it; if the value was already at its
// target, the first tick stops it again.
void OpenAppButton::animate(AnimatedValue &value, double target, double seconds)
{
    value.animateTo(target, {KitCurve::easeOut, seconds});
    m_ticker->kick();
    refreshShadow();
    m_shadowFrames->start();
}

void OpenAppButton::refreshShadow()
{
    // The update comes before the test for settled looks, so the final frame of the shadow is
    // still painted when the timer stops.
    if (parentWidget())
        parentWidget()->update(shadowRect());
    if (m_hover.isSettled() && m_press.isSettled())
        m_shadowFrames->stop();
}

void OpenAppButton::enterEvent(QEnterEvent *event)
{
    if (!m_locked) {
        m_hovered = true;
        animate(m_hover, 1, 0.16);
    }
    QAbstractButton::enterEvent(event);
}

void OpenAppButton::leaveEvent(QEvent *event)
{
    if (!m_locked) {
        m_hovered = false;
        animate(m_hover, 0, 0.16);
    }
    QAbstractButton::leaveEvent(event);
}

void OpenAppButton::mousePressEvent(QMouseEvent *event)
{
    // The base class applies hitButton to the click, but the pressed look is set here, so it needs
    // the same test: a press in the room around the capsule changes nothing.
    if (!m_locked && hitButton(event->position().toPoint())) {
        m_pressed = true;
        animate(m_press, 1, 0.08);
    }
    QAbstractButton::mousePressEvent(event);
}

void OpenAppButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing clears the pressed look also while locked.
    m_pressed = false;
    // This comes before the base class, whose release handling emits clicked. If the slot locks
    // the button, changeEvent then finds the press already ended and does not animate it a second
    // time.
    animate(m_press, 0, 0.14);
    QAbstractButton::mouseReleaseEvent(event);
}

void OpenAppButton::changeEvent(QEvent *event)
{
    // Locking ends a press under way (no release reaches a disabled widget): the pressed look
    // clears as on a release.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_pressed) {
        m_pressed = false;
        animate(m_press, 0, 0.14);
    }
    QAbstractButton::changeEvent(event);
}

// Blends three values, first from rest to hovered, then from there to pressed, so a full press
// gives the pressed value whatever the hover. For the fill's 0.14, 0.22 and 0.28, fully hovered
// and half pressed, it gives 0.22 + 0.06 × 0.5 = 0.25.
double OpenAppButton::look(double rest, double hovered, double pressed) const
{
    const double unpressed = rest + (hovered - rest) * m_hover.value();
    return unpressed + (pressed - unpressed) * m_press.value();
}

// The capsule at its own size, moved as the hover and press looks move it, in the button's
// coordinates; the looks scale it about its centre.
QRectF OpenAppButton::restingCapsule() const
{
    return QRectF(rect()).adjusted(kOpenAppRoom, kOpenAppRoom, -kOpenAppRoom, -kOpenAppRoom).translated(0, look(0, -1, 1));
}

double OpenAppButton::lookScale() const
{
    return look(1.0, 1.025, 0.97);
}

// The outline as seen, for the shadow and for hit tests; paintEvent scales its painter instead.
// setSize keeps the top left corner in place, so the centre is taken beforehand and put back
// afterwards.
QRectF OpenAppButton::capsule() const
{
    QRectF shape = restingCapsule();
    const QPointF centre = shape.center();
    shape.setSize(shape.size() * lookScale());
    shape.moveCenter(centre);
    return shape;
}

namespace {

// A radius of half the height makes both ends fully round.
QPainterPath capsulePath(const QRectF &shape)
{
    return continuousRoundedRect(shape, shape.height() / 2);
}

} // namespace

bool OpenAppButton::hitButton(const QPoint &position) const
{
    // The capsule is the button: the room around it for its looks takes no clicks.
    return capsulePath(capsule()).contains(QPointF(position));
}

// In the parent's coordinates, as its update expects. The area is that of the widest look at all
// times, so one update covers both the new shadow and what the previous frame left.
QRect OpenAppButton::shadowRect() const
{
    // The widest shadow (radius 12, 4 below) round the capsule grown by the hover look.
    return geometry().marginsAdded(shadowReach(12, QPointF(0, 4)) + QMargins(3, 3, 3, 3));
}

void OpenAppButton::paintShadow(QPainter &painter) const
{
    // White, 6 % with radius 4 and 1 below at rest, 18 % with radius 12 and 4 below while
    // hovered, blurred round the capsule.
    const double hover = m_hover.value();
    // Half hovered this is 0.12, or 0.06 while locked, with a radius of 8 and an offset of 2.5.
    const double opacity = (0.06 + (0.18 - 0.06) * hover) * (m_locked ? 0.5 : 1.0);
    const double radius = 4 + (12 - 4) * hover;
    const double offset = 1 + (4 - 1) * hover;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter is the parent's, so the capsule is moved by the button's position; save and
    // restore keep the parent's own settings intact.
    paintShapeShadow(painter, capsulePath(capsule().translated(QPointF(pos()))), QColor::fromRgbF(1, 1, 1, float(opacity)), radius,
                     QPointF(0, offset));
    painter.restore();
}

void OpenAppButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_locked ? 0.5 : 1.0);
    // The looks scale all that is drawn, the outline and the label too, about the capsule's centre.
    const QRectF shape = restingCapsule();
    const QPointF centre = shape.center();
    // The two translations put the fixed point of the scale at the capsule's centre. Without them
    // the button would grow away from the widget's top left corner.
    painter.translate(centre);
    painter.scale(lookScale(), lookScale());
    painter.translate(-centre);
    const QPainterPath path = capsulePath(shape);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, float(look(0.14, 0.22, 0.28))));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(look(0.22, 0.34, 0.42))), 1));
    painter.drawPath(path);
    // The symbol and the text, 8 apart, centred together.
    const QFont font = openAppFont(this->font());
    const QFontMetricsF metrics(font);
    const QString glyph = symbolGlyph(QStringLiteral("arrow.up.forward.app"));
    const double glyphWidth = metrics.horizontalAdvance(glyph);
    const double width = glyphWidth + kOpenAppLabelSpacing + metrics.horizontalAdvance(text());
    // With a glyph of 14 and a text of 110 the label is 132 wide. In a button 172 wide the centre
    // is at 86 and the label starts at 20: the 4 of room plus the 16 of padding.
    const double left = centre.x() - width / 2;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left, shape.top(), glyphWidth, shape.height()), Qt::AlignCenter | Qt::TextSingleLine, glyph);
    painter.drawText(QRectF(left + glyphWidth + kOpenAppLabelSpacing, shape.top(), shape.right(), shape.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

GradientTitle::GradientTitle(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GradientTitle::setPointSize(double size)
{
    m_size = size;
    // The size hint depends on the font size, so the layout has to be told to ask for it again.
    updateGeometry();
    update();
}

QFont GradientTitle::fontAt(double size) const
{
    QFont font = this->font();
    font.setPixelSize(qRound(size));
    font.setBold(true);
    return font;
}

// Measured at the full size even when paintEvent draws smaller, so the height of the row does not
// change with the width.
QSize GradientTitle::sizeHint() const
{
    const QFontMetrics metrics(fontAt(m_size));
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

// No minimum width: a long title must not force the screen wider, since paintEvent shrinks or cuts
// it to whatever it gets.
QSize GradientTitle::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void GradientTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shrinks to 0.82 of its size to fit, then is cut with an ellipsis.
    double size = m_size;
    // The size is tested before each step, so the last one may pass the limit slightly: from 32
    // the limit is 26.24 and the loop can end at 26. Pixel sizes are whole numbers, so only every
    // second step changes the font.
    while (size > m_size * 0.82 && QFontMetrics(fontAt(size)).horizontalAdvance(m_text) > width())
        size -= 0.5;
    const QFont font = fontAt(size);
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, width());
    const double textWidth = metrics.horizontalAdvance(shown);
    // As wide as the text shown, not the widget, so that the gradient runs its full range across
    // the letters.
    const QRectF box((width() - textWidth) / 2, 0, textWidth, height());
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, srgb(0.7, 0.8, 1.0));
    painter.setFont(font);
    // Text is drawn with the pen, so the gradient has to be the pen's brush.
    painter.setPen(QPen(QBrush(fill), 1));
    painter.drawText(box, Qt::AlignCenter, shown);
}

QuorvelWorkflowAuthView::QuorvelWorkflowAuthView(QuorvelWorkflowAuthModel *authModel, bool isBusy,
                                                 std::function<void()> openManager, QWidget *parent)
    : QWidget(parent)
    , m_model(authModel)
    , m_isBusy(isBusy)
    , m_openManager(std::move(openManager))
    , m_layoutValues(WorkflowAuthScreenLayout::forHeight(height()))
{
    setMinimumSize(360, 420);
    // The desktop's less-motion choice holds the logo still and leaves the field empty.
    m_ambient = new AnimatedLogoAmbientView(QPointF(0, m_layoutValues.centerOffsetY), reducesMotion(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 0);
    m_column = new QVBoxLayout;
    outer->addLayout(m_column);

    // The spacers start empty and render gives them their sizes. The layouts own them; the
    // pointers are kept only for that.
    m_topSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_column->addSpacerItem(m_topSpace);
    m_hero = new AnimatedLogoHeroView(m_layoutValues.logoSize, reducesMotion(), this);
    m_heroRow = new QHBoxLayout;
    m_heroRow->addStretch(1);
    m_heroRow->addWidget(m_hero);
    m_heroRow->addStretch(1);
    m_column->addLayout(m_heroRow);
    m_header = new QVBoxLayout;
    m_column->addLayout(m_header);
    m_title = new GradientTitle(QStringLiteral("Welcome to Quorvel"), this);
    m_header->addWidget(m_title);
    auto *subtitle = new QLabel(QStringLiteral("Sign in to edit in Final Cut Pro with your agents."), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6); font-size: 15px;"));
    m_header->addWidget(subtitle);
    m_actions = new QVBoxLayout;
    m_column->addLayout(m_actions);

    struct Provider {
        const char *id;
        const char *name;
        QColor background;
        QColor foreground;
        QList<QColor> glow;
        QIcon icon;
    };
    m_providers = new QVBoxLayout;
    m_actions->addLayout(m_providers);
    const Provider providers[] = {
        {"google", "Google", srgb(0.26, 0.52, 0.96), Qt::white, {srgb(0.26, 0.52, 0.96), Qt::cyan, srgb(0.35, 0.6, 1.0)},
         letterIcon(QStringLiteral("G"), Qt::white)},
        {"apple", "Apple", Qt::white, Qt::black, {Qt::white, srgb(1, 1, 1, 0.75), QColor(128, 128, 128, 140)},
         appleIcon(Qt::black)},
        {"discord", "Discord", srgb(0.34, 0.40, 0.95), Qt::white, {srgb(0.55, 0.36, 0.98), srgb(0.34, 0.40, 0.95), Qt::cyan},
         letterIcon(QStringLiteral("D"), Qt::white)},
    };
    for (const Provider &provider : providers) {
        // Copied into strings that the click handler captures by value, because the provider table
        // is gone once the constructor returns. The id and the name both go to signIn; the name
        // also makes the label.
        const QString id = QString::fromLatin1(provider.id);
        const QString name = QString::fromLatin1(provider.name);
        auto *button = new GlowingSignInButton(QStringLiteral("Continue with ") + name, provider.background, provider.foreground,
                                               provider.glow, false, provider.icon, [this, id, name] {
                                                   // The lock is worked out again at the click from the
                                                   // current state, rather than taken from the look the
                                                   // last render gave the button. Without a model the
                                                   // click does nothing.
                                                   if (m_model && !isWorkflowAuthLocked(m_model->state(), m_isBusy))
                                                       m_model->signIn(id, name);
                                               },
                                               this);
        // Stacked closer than their glows reach: this screen paints the glows under them.
        button->setBackdropPaintedByParent(true);
        // Kept in a list for render, which disables them, and for paintEvent, which paints what
        // lies under their faces.
        m_providerButtons.append(button);
        m_providers->addWidget(button, 0, Qt::AlignHCenter);
    }
    m_afterProviders = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_actions->addSpacerItem(m_afterProviders);
    // Without a callback there is no button and no gap after it, so later code tests m_openApp and
    // m_afterOpenApp before using them.
    if (m_openManager) {
        m_openApp = new OpenAppButton(this);
        connect(m_openApp, &QAbstractButton::clicked, this, [this] {
            if (m_openManager && m_model && !isWorkflowAuthLocked(m_model->state(), m_isBusy))
                m_openManager();
        });
        m_actions->addWidget(m_openApp, 0, Qt::AlignHCenter);
        m_afterOpenApp = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_actions->addSpacerItem(m_afterOpenApp);
    }
    buildStatusArea();
    // Taken by reference, so that the new items are stored in m_bottomSpaces itself, where render
    // looks for them.
    for (QSpacerItem *&space : m_bottomSpaces) {
        space = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
        m_column->addSpacerItem(space);
    }
    auto *terms = new QLabel(QStringLiteral("By signing in, you agree to our Terms of Service"), this);
    terms->setObjectName(QStringLiteral("WorkflowAuthTerms"));
    terms->setAlignment(Qt::AlignCenter);
    terms->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.4); font-size: 12px;"));
    m_column->addWidget(terms);
    m_termsGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addSpacerItem(m_termsGap);

    if (m_model)
        connect(m_model, &QuorvelWorkflowAuthModel::stateChanged, this, &QuorvelWorkflowAuthView::render);
    // stateChanged reports only later changes, so the present state is drawn here. This has to
    // come last: render uses the spacers, the progress row and the banner, which must all exist by
    // then.
    render();
}

void QuorvelWorkflowAuthView::setBusy(bool isBusy)
{
    m_isBusy = isBusy;
    render();
}

// The progress row (a turning cyan indicator beside the words) and the banner (a tinted
// rounded panel with its symbol above the first line of the message); one of them at a time.
void QuorvelWorkflowAuthView::buildStatusArea()
{
    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName(QStringLiteral("WorkflowAuthProgress"));
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 8, 0, 0);
    progress->setSpacing(10);
    // A small indicator (16 points) at 0.9.
    m_progressSpinner = new SpinnerView(14, tintColour(WorkflowAuthStatusArea::Tint::cyan), m_progressRow);
    progress->addWidget(m_progressSpinner, 0, Qt::AlignVCenter);
    m_progressText = new QLabel(m_progressRow);
    // Plain text, so that a message containing angle brackets is shown as it is and not read as
    // markup.
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); font-size: 14px; font-weight: 500;"));
    progress->addWidget(m_progressText, 0, Qt::AlignVCenter);
    m_progressRow->hide();
    m_actions->addWidget(m_progressRow, 0, Qt::AlignHCenter);

    m_banner = new QWidget(this);
    auto *holder = new QVBoxLayout(m_banner);
    holder->setContentsMargins(0, 2, 0, 0);
    auto *panel = new QFrame(m_banner);
    panel->setObjectName(QStringLiteral("WorkflowAuthBanner"));
    holder->addWidget(panel);
    auto *row = new QHBoxLayout(panel);
    // sizeBanner subtracts these side margins, the spacing of 8 and the 16 of the symbol as plain
    // numbers; a change here has to be made there too.
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(8);
    m_bannerIcon = new QLabel(panel);
    m_bannerIcon->setFixedSize(16, 16);
    m_bannerIcon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    m_bannerText = new QLabel(panel);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_bannerText, 1, Qt::AlignTop);
    m_banner->hide();
    m_actions->addWidget(m_banner, 0, Qt::AlignHCenter);
}

// Brings every part of the screen into line with the state, the busy flag and the chosen measures,
// and can be run at any time after construction. A missing model is shown like a missing session:
// no status and, unless busy, enabled buttons.
void QuorvelWorkflowAuthView::render()
{
    const auto state = m_model ? m_model->state() : QuorvelWorkflowAuthModel::State::missing();
    const bool locked = isWorkflowAuthLocked(state, m_isBusy);
    for (GlowingSignInButton *button : m_providerButtons)
        button->setDisabled(locked);
    if (m_openApp)
        m_openApp->setLocked(locked);

    m_column->setSpacing(int(m_layoutValues.spacing));
    // The flexible room above the logo and above the terms never shrinks below its minimum.
    const bool compact = m_layoutValues.compact;
    m_topSpace->changeSize(0, compact ? 12 : 24, QSizePolicy::Minimum, QSizePolicy::Expanding);
    for (QSpacerItem *space : m_bottomSpaces)
        space->changeSize(0, compact ? 8 : 24, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_termsGap->changeSize(0, compact ? 18 : 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Changing a spacer's size does not reach its layout by itself; the layout has to be
    // invalidated to take the new sizes into account.
    m_column->invalidate();
    m_header->setSpacing(m_layoutValues.compact ? 8 : 12);
    // The actions stand 12 (compact) or 16 apart, face to face; the provider buttons keep room
    // for their lifted faces, which counts towards it.
    const int gap = m_layoutValues.compact ? 12 : 16;
    const int lift = int(GlowingSignInButton::liftRoom);
    m_actions->setSpacing(0);
    // The room of two neighbouring buttons lies between their faces. If liftRoom were 4, a gap of
    // 12 would need a spacing of 4, as 4 + 4 + 4 puts the faces 12 apart.
    m_providers->setSpacing(gap - 2 * lift);
    m_title->setPointSize(m_layoutValues.titleSize);
    // Kept in a member because resizeEvent needs to know whether a banner is showing.
    m_status = WorkflowAuthStatusArea::decide(state, m_isBusy);
    const bool hasStatus = m_status.kind != WorkflowAuthStatusArea::Kind::none;
    // Only the provider button above brings lift room here, so it is subtracted once. With neither
    // the open-app button nor a status below, the gap closes to 0.
    m_afterProviders->changeSize(0, m_openApp || hasStatus ? gap - lift : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (m_afterOpenApp)
        m_afterOpenApp->changeSize(0, hasStatus ? gap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_actions->invalidate();
    m_progressRow->setVisible(m_status.kind == WorkflowAuthStatusArea::Kind::progress);
    m_banner->setVisible(m_status.kind == WorkflowAuthStatusArea::Kind::banner);
    if (m_status.kind == WorkflowAuthStatusArea::Kind::progress)
        m_progressText->setText(m_status.text);
    if (m_status.kind == WorkflowAuthStatusArea::Kind::banner) {
        const QColor tint = tintColour(m_status.tint);
        // Its ground: continuous corners of radius 10 in the tint, a style sheet's being circular.
        auto *panel = m_banner->findChild<QFrame *>(QStringLiteral("WorkflowAuthBanner"));
        // The plate's colours belong to the previous banner, so it is removed before a new one is
        // made; translucent plates left in place would add up and darken the tint. For the first
        // banner the search finds null, and deleting that does nothing.
        delete panel->findChild<ContinuousPlate *>(QString(), Qt::FindDirectChildrenOnly);
        QColor fill = tint;
        fill.setAlphaF(0.14f);
        QColor outline = tint;
        outline.setAlphaF(0.28f);
        ContinuousPlate::under(panel, fill, 10, outline);
        m_bannerIcon->setText(symbolGlyph(m_status.icon));
        m_bannerIcon->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(rgba(tint, 1)));
        m_bannerText->setText(m_status.text);
        m_bannerText->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(rgba(tint, 0.92)));
        // Comes after the text and the style sheet, since the words and the font size both decide
        // the height.
        sizeBanner();
    }
}

void QuorvelWorkflowAuthView::sizeBanner()
{
    // At most 340 wide, narrower when the screen leaves less between its 24-point margins. The
    // layouts around ask widths of their items, not heights for a width: the message takes the
    // height of all its lines itself, in the width the panel leaves it (less the padding, the
    // symbol and the gap).
    auto *panel = m_banner->findChild<QFrame *>(QStringLiteral("WorkflowAuthBanner"));
    // A screen 360 wide gives 360 − 48 = 312, and from 388 on it stays at 340. The lower bound
    // keeps the text width below positive: 120 leaves 68.
    const int bannerWidth = std::clamp(width() - 2 * 24, 120, 340);
    panel->setFixedWidth(bannerWidth);
    // Padding, symbol and gap take 52 in all, so the widest banner leaves 288 for the message.
    const int textWidth = bannerWidth - 2 * 14 - 16 - 8;
    m_bannerText->setFixedWidth(textWidth);
    m_bannerText->setFixedHeight(m_bannerText->heightForWidth(textWidth));
}

void QuorvelWorkflowAuthView::resizeEvent(QResizeEvent *event)
{
    // The ambient view is in no layout, so its size is set by hand here, and it is lowered to stay
    // behind the other children.
    m_ambient->setGeometry(rect());
    m_ambient->lower();
    // The banner's width follows the screen's, so its text wraps anew on each resize, also when
    // the layout below stays the same.
    if (m_status.kind == WorkflowAuthStatusArea::Kind::banner)
        sizeBanner();
    const WorkflowAuthScreenLayout next = WorkflowAuthScreenLayout::forHeight(height());
    if (next.compact != m_layoutValues.compact) {
        // Stored before render runs, because render takes its spacing and title size from it.
        // Going from 700 to 600 high skips this block; going from 600 to 500 enters it.
        m_layoutValues = next;
        m_hero->setHeroSize(next.logoSize);
        m_ambient->setCenterOffset(QPointF(0, next.centerOffsetY));
        render();
    }
    QWidget::resizeEvent(event);
}

void QuorvelWorkflowAuthView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Covers the whole area first; the two gradients and then the buttons' shadows go over it, and
    // the child widgets paint on top afterwards.
    painter.fillRect(rect(), srgb(0.035, 0.045, 0.075));
    QRadialGradient topLeading(QPointF(0, 0), 600);
    // Before its first stop a gradient keeps that stop's colour, so the tint is even up to 100
    // from the corner and then fades out at 600.
    topLeading.setColorAt(100.0 / 600, srgb(0.10, 0.13, 0.22, 0.55));
    topLeading.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), topLeading);
    QRadialGradient bottomTrailing(QPointF(width(), height()), 400);
    // Likewise even up to 50 from the bottom right corner, fading out at 400.
    bottomTrailing.setColorAt(50.0 / 400, srgb(0.20, 0.21, 0.23, 0.18));
    bottomTrailing.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), bottomTrailing);
    // The provider buttons' glows and shadows, under their faces and over the backdrop.
    for (const GlowingSignInButton *button : m_providerButtons)
        if (button->isVisible())
            button->paintBackdrop(painter);
    // A hidden button must leave no shadow, and as the shadow is painted here, hiding the widget
    // alone would not remove it.
    if (m_openApp && m_openApp->isVisible())
        m_openApp->paintShadow(painter);
}

} // namespace quorvel
