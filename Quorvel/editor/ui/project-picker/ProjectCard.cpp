/*
 * Builds and paints one project card, and turns its flags and the pointer's position into what it
 * shows. The constructor lays out the thumbnail, texts and badges from the entry, and setFlags()
 * later changes the dimming, the status badge and any live overlay buttons in place. Pointer
 * events go to setHovering(), which starts two eased values, one for the card and one for its
 * overlay. applyMotion() then carries them into the overlay, the thumbnail's outline and the
 * hoverScaleChanged() signal until both settle. The overlay lives from the start of a hover until
 * its fade-out has settled, so code outside the hover path checks its pointers for null.
 */
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"

#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "platform/foundation/LocaleDateText.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/LineCappedLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace PickerPainting;

namespace {

// The platform's regular spinner (32) at 0.55, as the uploading and restoring badges turn it.
constexpr double badgeSpinnerSide = 32 * 0.55;

QString restoringSymbol() { return QStringLiteral("arrow.down.circle.fill"); }

// show() sizes the capsule with this width and paintEvent() places the symbol with it, so the two
// agree. The 10 here has to match the size passed to drawSymbol(), or the symbol no longer fits
// its capsule.
double restoringSymbolWidth() { return QFontMetricsF(pickerFont(10, QFont::DemiBold)).horizontalAdvance(glyph(restoringSymbol())); }

// The one status badge at the thumbnail's top-trailing corner.
class CardStatusBadge : public QWidget {
public:
    explicit CardStatusBadge(QWidget *parent)
        : QWidget(parent), m_spinnerFrames(new FrameTicker(this, [this] { return turns(); }))
    {
        // Without this the badge would take hover and clicks from the thumbnail and the card under
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void show(ProjectCard::StatusBadge badge)
    {
        // Stored before the check below, because turns() reads m_badge and would otherwise answer
        // for the previous badge.
        m_badge = badge;
        if (turns())
            m_spinnerFrames->kick();
        switch (badge) {
        case ProjectCard::StatusBadge::none:
            setFixedSize(0, 0);
            break;
        case ProjectCard::StatusBadge::uploading:
            setFixedSize(26, 26);
            break;
        case ProjectCard::StatusBadge::restoring:
            // The spinner and, 6 after it, the symbol, padded 10 across and 6 above and below.
            setFixedSize(int(std::ceil(10 + badgeSpinnerSide + 6 + restoringSymbolWidth() + 10)),
                         int(std::ceil(badgeSpinnerSide + 12)));
            break;
        case ProjectCard::StatusBadge::linked:
            setFixedSize(28, 28);
            break;
        }
        setVisible(badge != ProjectCard::StatusBadge::none);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        painter.setPen(Qt::NoPen);
        switch (m_badge) {
        case ProjectCard::StatusBadge::none:
            return;
        case ProjectCard::StatusBadge::uploading:
            painter.setBrush(cyan(0.9));
            painter.drawEllipse(bounds);
            // Centred in the circle: with 26 across, the centre is at 13 and half the spinner is
            // 8.8, so it spans 4.2 to 21.8.
            drawSpinner(painter, QRectF(bounds.center() - QPointF(badgeSpinnerSide / 2, badgeSpinnerSide / 2),
                                        QSizeF(badgeSpinnerSide, badgeSpinnerSide)),
                        Qt::white);
            return;
        case ProjectCard::StatusBadge::restoring: {
            QPainterPath capsule;
            capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
            painter.fillPath(capsule, cyan(0.9));
            // These offsets repeat the sum in show(). The height is 17.6 + 12 = 29.6, rounded up
            // to 30, so the spinner starts at y 6.2 and spans x 10 to 27.6, and the symbol begins
            // at 33.6.
            const QRectF spinner(10, (bounds.height() - badgeSpinnerSide) / 2, badgeSpinnerSide, badgeSpinnerSide);
            drawSpinner(painter, spinner, Qt::white);
            drawSymbol(painter, QRectF(spinner.right() + 6, 0, restoringSymbolWidth() + 1, bounds.height()), restoringSymbol(), 10,
                       Qt::white);
            return;
        }
        case ProjectCard::StatusBadge::linked:
            painter.setBrush(cyan(0.85));
            painter.drawEllipse(bounds);
            drawSymbol(painter, bounds, QStringLiteral("icloud.fill"), 10, Qt::white);
            return;
        }
    }

private:
    // The uploading and restoring badges carry a turning spinner.
    bool turns() const
    {
        return m_badge == ProjectCard::StatusBadge::uploading || m_badge == ProjectCard::StatusBadge::restoring;
    }
    ProjectCard::StatusBadge m_badge = ProjectCard::StatusBadge::none;
    FrameTicker *m_spinnerFrames;
};

// Plain digits with no group separators, whatever the user's locale: 1920 gives "1920".
QString cardDecimal(qint64 value) { return QString::number(value); }

// The hover overlay's dimmed ground: black at 0.4 in the thumbnail's rounded shape.
class ThumbnailShade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addPath(continuousRoundedRect(QRectF(rect()), ProjectCard::thumbnailCornerRadius));
        painter.fillPath(shape, black(0.4));
    }
};

} // namespace

MetadataBadge::MetadataBadge(QString icon, QString text, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_text(std::move(text))
{
    // Keeps the layouts from stretching or squeezing the capsule, so in the title row it is the
    // name that gives way.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The symbol at 9 points regular, the text at 10 points medium, 4 apart.
PickerButtonLabel MetadataBadge::label() const
{
    // sizeHint() measures this label and paintEvent() draws it, so a change made here reaches both
    // and the capsule still fits.
    PickerButtonLabel label{m_icon, 9, m_text, 10, QFont::Medium, 4};
    label.symbolWeight = QFont::Normal;
    return label;
}

QSize MetadataBadge::sizeHint() const
{
    // Called through this because the local variable hides the method of the same name.
    const QSizeF label = this->label().size();
    // Padding of 8 at each side and 4 above and below. toSize() rounds to the nearest whole number
    // and may round down, so one is added to the width: a label 40.4 wide gives 56.4, then 56,
    // then 57.
    return (label + QSizeF(16, 8)).toSize() + QSize(1, 0);
}

void MetadataBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, white(0.06));
    label().paint(painter, bounds, white(0.5));
}

// The texts and the location badge are read from the entry once, here. Nothing refreshes them
// later, so a project whose data changed needs a new card; flags alone can change on a live one.
ProjectCard::ProjectCard(ProjectPicker::ProjectPickerEntry entry, Flags flags, Actions actions, QWidget *parent)
    : QWidget(parent), m_entry(std::move(entry)), m_flags(flags), m_actions(std::move(actions))
{
    m_frames = new FrameTicker(this, [this] { return applyMotion(); });
    setAttribute(Qt::WA_Hover);
    // Moves have to arrive with no button held, since mouseMoveEvent() uses them to notice the
    // pointer crossing the rounded corners.
    setMouseTracking(true);
    setMinimumWidth(280);
    auto *padding = new QVBoxLayout(this);
    padding->setContentsMargins(14, 14, 14, 14);
    padding->setSpacing(0);
    m_content = new QWidget(this);
    padding->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_thumbnail = new ProjectThumbnailView(m_entry.localProject, m_content);
    m_thumbnail->setFixedHeight(thumbnailHeight);
    m_thumbnail->setCardFrame(thumbnailCornerRadius);
    column->addWidget(m_thumbnail);
    // The badge and the overlay sit on the thumbnail: they follow its own size, which its layout
    // settles after the card's.
    m_thumbnail->installEventFilter(this);
    auto *badge = new CardStatusBadge(m_thumbnail);
    // setFlags() and placeOverlay() look the badge up by this name; under another name they would
    // find nothing and skip it silently.
    badge->setObjectName(QStringLiteral("statusBadge"));

    auto *info = new QVBoxLayout;
    info->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // One line: a long name ends in "…" before the location badge.
    auto *title = new LineCappedLabel(titleText(), 1);
    title->setFont(pickerFont(15, QFont::DemiBold));
    setLabelColor(title, Qt::white);
    title->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(title, 1);
    // The flexible space between the name and the badge keeps the row's 8 on both of its sides.
    titleRow->addSpacing(8);
    titleRow->addWidget(new MetadataBadge(m_entry.linkedCloudProjectID ? QStringLiteral("checkmark.icloud")
                                                                       : QStringLiteral("desktopcomputer"),
                                          locationText()));
    info->addLayout(titleRow);

    auto *datesRow = new QHBoxLayout;
    datesRow->setSpacing(4);
    const QStringList dates = datesTexts();
    for (qsizetype i = 0; i < dates.size(); ++i) {
        // datesTexts() returns label and value in turn, two or four texts, so even positions are
        // labels.
        const bool isLabel = i % 2 == 0;
        auto *text = pickerLabel(dates[i], 11, isLabel ? QFont::Medium : QFont::Normal, white(isLabel ? 0.5 : 0.6));
        // Position 2 exists when both dates are shown: it is the "Modified:" label, set further
        // from the first date.
        if (i == 2)
            text->setContentsMargins(8, 0, 0, 0);
        datesRow->addWidget(text);
    }
    datesRow->addStretch(1);
    info->addLayout(datesRow);

    auto *metadataRow = new QHBoxLayout;
    metadataRow->setSpacing(8);
    const QStringList metadata = metadataTexts();
    // Matched by position with metadataTexts(): duration, frame size, rate. A fourth text there
    // needs a fourth icon here, or the loop reads past the array.
    const QString icons[] = {QStringLiteral("clock"), QStringLiteral("rectangle.ratio.16.to.9"), QStringLiteral("film")};
    for (qsizetype i = 0; i < metadata.size(); ++i)
        metadataRow->addWidget(new MetadataBadge(icons[i], metadata[i]));
    metadataRow->addStretch(1);
    info->addLayout(metadataRow);
    column->addLayout(info);

    // Comes last because it works on m_content, the thumbnail and the badge, which have to exist
    // by now. It gives the badge its first look and place.
    setFlags(flags);
}

QString ProjectCard::titleText() const { return m_entry.displayName(); }

QString ProjectCard::locationText() const
{
    return m_entry.linkedCloudProjectID ? QStringLiteral("Linked to Cloud") : QStringLiteral("On This Mac");
}

QStringList ProjectCard::datesTexts(const QDateTime &now) const
{
    const QDateTime &created = m_entry.localProject.createdAt;
    const QDateTime &modified = m_entry.localProject.modifiedAt;
    // Dates less than a minute apart, in either order, count as one: 59 seconds gives a single
    // text pair, 60 gives two.
    if (std::llabs(created.secsTo(modified)) < 60)
        return {QStringLiteral("Created & Modified:"), relativeTimeText(modified, now)};
    return {QStringLiteral("Created:"), relativeTimeText(created, now), QStringLiteral("Modified:"), relativeTimeText(modified, now)};
}

QStringList ProjectCard::metadataTexts() const
{
    const Draft &draft = m_entry.localProject.draft;
    // For example "1920×1080", and below it "30fps".
    return {draft.formattedDuration(), cardDecimal(draft.width) + QChar(0x00D7) + cardDecimal(draft.height),
            cardDecimal(draft.fps) + QStringLiteral("fps")};
}

// The order decides when several apply: a linked project that is being uploaded shows the upload,
// and the cloud link returns once the work is over.
ProjectCard::StatusBadge ProjectCard::statusBadge() const
{
    if (m_flags.isUploading)
        return StatusBadge::uploading;
    if (m_flags.isRestoring)
        return StatusBadge::restoring;
    if (m_entry.linkedCloudProjectID)
        return StatusBadge::linked;
    return StatusBadge::none;
}

// Safe to call with unchanged flags: an existing dimming effect is kept, and the buttons are
// updated, not replaced.
void ProjectCard::setFlags(Flags flags)
{
    m_flags = flags;
    // Busy, the whole card is dimmed: its thumbnail and texts with its ground.
    if (!flags.isBusy) {
        // Clearing the effect also deletes it, so graphicsEffect() is null again for the next busy
        // spell.
        m_content->setGraphicsEffect(nullptr);
    } else if (!m_content->graphicsEffect()) {
        // The effect covers m_content alone; paintEvent() applies the same busyOpacity to the
        // card's own ground and outline.
        auto *dimmed = new QGraphicsOpacityEffect(m_content);
        dimmed->setOpacity(busyOpacity);
        m_content->setGraphicsEffect(dimmed);
    }
    // CardStatusBadge has no Q_OBJECT, so it is found as a QWidget by name and cast. The cast is
    // unchecked: no other kind of widget under the thumbnail may carry this name.
    if (auto *badge = static_cast<CardStatusBadge *>(m_thumbnail->findChild<QWidget *>(QStringLiteral("statusBadge"))))
        badge->show(statusBadge());
    // Follows the badge's change of size, since its left edge is worked out from its width.
    placeOverlay();
    // The shown buttons take the new flags in place: made anew on every refresh of the picker,
    // they would lose the pointer's hover and a click already pressed on them.
    if (m_open) {
        m_open->setEnabled(!flags.isBusy);
        m_open->setOpening(flags.isOpening);
    }
    // Backing up has a flag of its own and does not follow isBusy. rebuildOverlay() passes the
    // same flags to new buttons, so the two places have to stay in step.
    if (m_backup)
        m_backup->setEnabled(!flags.isBackupDisabled);
    if (m_delete)
        m_delete->setEnabled(!flags.isBusy);
    update();
}

void ProjectCard::setHovering(bool hovering)
{
    // Pointer moves call this again and again; without the early return each move would rebuild
    // the overlay and restart its fade.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    transition(m_hover, hovering ? 1.0 : 0.0, KitTiming{KitCurve::easeOut, 0.2});
    const KitTiming overlayMotion{KitCurve::easeInOut, 0.2};
    if (hovering) {
        // Needs m_hovering already set, as rebuildOverlay() builds nothing otherwise. The presence
        // then restarts at 0 even if an earlier overlay was still fading out.
        rebuildOverlay();
        m_overlayPresence.set(0);
        transition(m_overlayPresence, 1, overlayMotion);
    } else {
        // The buttons go at once; their dimmed ground fades out and takes no clicks meanwhile.
        m_open = nullptr;
        m_backup = nullptr;
        m_delete = nullptr;
        if (m_overlay)
            m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // The overlay stays alive for this fade; applyMotion() deletes it when the value settles.
        transition(m_overlayPresence, 0, overlayMotion);
    }
    m_frames->kick();
    // Applied at once and not left to the next tick, so a new overlay has its starting opacity
    // before it is painted.
    applyMotion();
    update();
}

double ProjectCard::hoverScale() const
{
    // Halfway through the hover this is 1 + 0.02 * 0.5 = 1.01. The clamp keeps the scale between 1
    // and hoveredScale.
    return 1 + (hoveredScale - 1) * std::clamp(m_hover.value(), 0.0, 1.0);
}

bool ProjectCard::applyMotion()
{
    // Signals actual changes alone, since the grid answers the signal by placing its cards again.
    if (const double scale = hoverScale(); scale != m_shownScale) {
        m_shownScale = scale;
        emit hoverScaleChanged();
    }
    if (m_overlayOpacity) {
        const double shown = std::clamp(m_overlayPresence.value(), 0.0, 1.0);
        m_overlayOpacity->setOpacity(shown);
        // At full presence the effect is switched off, so the overlay is drawn directly and not
        // through an opacity effect.
        m_overlayOpacity->setEnabled(shown < 1);
    }
    m_thumbnail->setOutlineHover(std::clamp(m_overlayPresence.value(), 0.0, 1.0));
    // Reached once the fade-out is over. Deleting the overlay deletes its effect too, so that
    // pointer is cleared with it.
    if (!m_hovering && m_overlay && m_overlayPresence.isSettled()) {
        delete std::exchange(m_overlay, nullptr);
        m_overlayOpacity = nullptr;
    }
    return !m_hover.isSettled() || !m_overlayPresence.isSettled();
}

void ProjectCard::rebuildOverlay()
{
    // Takes the buttons and the opacity effect along as its children, which is why the pointers
    // below are all reset before the early return.
    delete std::exchange(m_overlay, nullptr);
    m_overlayOpacity = nullptr;
    m_open = nullptr;
    m_backup = nullptr;
    m_delete = nullptr;
    if (!m_hovering)
        return;
    // Made anew on every hover: the buttons start without hover of their own.
    m_overlay = new ThumbnailShade(m_thumbnail);
    m_overlayOpacity = new QGraphicsOpacityEffect(m_overlay);
    m_overlay->setGraphicsEffect(m_overlayOpacity);
    auto *row = new QHBoxLayout(m_overlay);
    row->setSpacing(10);
    row->addStretch(1);
    m_open = new CardOpenButton(m_actions.onOpen, m_flags.isBusy, m_flags.isOpening);
    m_backup = makeCardBackupButton(m_actions.onBackupToCloud, m_flags.isBackupDisabled);
    m_delete = makeCardDeleteButton(m_actions.onDelete, m_flags.isBusy);
    for (QWidget *button : {static_cast<QWidget *>(m_open), static_cast<QWidget *>(m_backup), static_cast<QWidget *>(m_delete)})
        row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The overlay is in no layout, so it needs its geometry set by hand before it is shown.
    placeOverlay();
    m_overlay->show();
}

// Runs when the flags change, when an overlay is built and when the thumbnail is resized, with or
// without an overlay present.
void ProjectCard::placeOverlay()
{
    if (m_overlay)
        m_overlay->setGeometry(m_thumbnail->rect());
    // Keeps 10 from the top and the trailing edge: a badge 26 wide on a thumbnail 252 wide goes to
    // x 216.
    if (auto *badge = m_thumbnail->findChild<QWidget *>(QStringLiteral("statusBadge")))
        badge->move(m_thumbnail->width() - 10 - badge->width(), 10);
}

bool ProjectCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_thumbnail && event->type() == QEvent::Resize)
        placeOverlay();
    // The resize is only observed; passing it on lets the thumbnail handle it as well.
    return QWidget::eventFilter(watched, event);
}

bool ProjectCard::inHitArea(const QPointF &position) const
{
    // The same radius as the shape in paintEvent(), so what reacts is what is drawn.
    return continuousRoundedRect(QRectF(rect()), 18).contains(position);
}

void ProjectCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The pointer can enter through a corner of the widget's rectangle, which does not count as
    // hovering yet.
    setHovering(inHitArea(event->position()));
}

void ProjectCard::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    // The corners outside the card's rounded shape are not the card's: there it is not hovered.
    if (event->buttons() == Qt::NoButton)
        setHovering(inHitArea(event->position()));
}

void ProjectCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ProjectCard::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // The release has to fall inside the shape too, so dragging off the card before letting go
    // does not open it. An empty onOpen is skipped, as calling it would throw.
    if (event->button() == Qt::LeftButton && inHitArea(event->position()) && !m_flags.isBusy &&
        m_actions.onOpen)
        m_actions.onOpen();
}

void ProjectCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_flags.isBusy ? busyOpacity : 1);
    // Inset by half the pen's width, so the 1-wide outline stays inside the widget and is not
    // clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addPath(continuousRoundedRect(shape, 18));
    const double hover = std::clamp(m_hover.value(), 0.0, 1.0);
    painter.fillPath(path, white(0.04 + 0.04 * hover));
    const QColor rest = white(0.08);
    const QColor lit = cyan(0.3);
    // Blends each colour channel and the opacity from rest to lit; halfway, the outline's opacity
    // is 0.08 + 0.22 * 0.5 = 0.19.
    const auto lerp = [hover](float a, float b) { return float(a + (b - a) * hover); };
    painter.setPen(QPen(QColor::fromRgbF(lerp(rest.redF(), lit.redF()), lerp(rest.greenF(), lit.greenF()),
                                         lerp(rest.blueF(), lit.blueF()), lerp(rest.alphaF(), lit.alphaF())),
                        1));
    painter.drawPath(path);
}

} // namespace quorvel
