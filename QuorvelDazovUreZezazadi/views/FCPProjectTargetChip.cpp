/*
 * Shows the current turn target as a chip and lets the user choose another from a popover of
 * library, event and project rows. Model changes arrive through fieldChanged: refresh() updates
 * the chip, and rebuildPopover() remakes the rows while the popover is open. A click on a row goes
 * the other way, closing the popover before it calls the model's turnTarget(). A new auto-update
 * tick instead starts a timed badge, drawn by a separate widget that reads its animated values
 * from the chip. m_showsMenu is the shared record of whether the popover is open and has to agree
 * with its visibility.
 */
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetChip.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPPopoverPlacement.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

QColor statusColor(bool ready)
{
    return SystemColors::withOpacity(ready ? SystemColors::green() : SystemColors::orange(), 0.9);
}

// Copies the model's events into the view's own type, so the row rules work without the model's
// reply type.
QList<FCPInventoryEvent> inventoryEvents(const QuorvelDazovUreZezazadiModel &model)
{
    QList<FCPInventoryEvent> events;
    for (const auto &event : model.projectTargetInventoryEvents())
        events.append({event.name, event.path, event.projects});
    return events;
}

} // namespace

// Gathers what the rows depend on and leaves their choice and order to the overload that takes the
// input. The lambda holds the model by reference, so the input must not outlive this call.
QList<FCPProjectTargetRow> projectTargetRows(const QuorvelDazovUreZezazadiModel &model)
{
    return projectTargetRows(FCPProjectTargetInput{
        inventoryEvents(model), model.isRefreshingProjectTargetInventory(),
        model.turnTargetKind() == QLatin1String("library"),
        [&model](const QString &project, const QString &event) { return model.derived().isTurnTarget(project, event); }});
}

// The chip's face: status icon, target icon and, unless icon-only, the title and a chevron.
class FCPProjectTargetChip::Label : public QWidget {
public:
    Label(FCPProjectTargetChip *chip) : QWidget(chip), m_chip(chip) {}
    // Adds up the same parts, gaps and caps that paintEvent() draws, so the two must change
    // together. With glyphs 10, 11 and 8 wide and a title of 200, the width is 10 + 6 + 11 + 6 +
    // 140 + 6 + 8 = 187, plus 16 of padding, so 203; icon-only it is 27 plus 14, so 41.
    QSize sizeHint() const override
    {
        const FCPTurnTargetStatus status = m_chip->m_model->derived().turnTargetStatus();
        double width = QFontMetricsF(panelFont(10, QFont::DemiBold)).horizontalAdvance(symbolGlyph(status.statusIconName)) +
                       6 + QFontMetricsF(panelFont(11, QFont::DemiBold)).horizontalAdvance(symbolGlyph(status.iconName));
        if (!m_chip->m_iconOnly)
            width += 6 + titleWidth() + 6 + QFontMetricsF(panelFont(8, QFont::Bold)).horizontalAdvance(chevron());
        return QSizeF(std::ceil(width) + 2 * padding(), 22).toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const FCPTurnTargetStatus status = m_chip->m_model->derived().turnTargetStatus();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(0, 0, width(), 22);
        painter.fillPath(roundedRectPath(body, 11), whiteAt(status.isReady ? 0.075 : 0.055));
        double x = padding();
        // Draws one part at x and moves x past it and a 6 pixel gap, so the calls must come in
        // left-to-right order. Text wider than maxWidth ends in an ellipsis, and the extra pixel
        // in the rectangle keeps rounding from cutting the last character.
        const auto drawPart = [&](const QString &text, const QFont &font, const QColor &color, double maxWidth) {
            painter.setFont(font);
            painter.setPen(color);
            const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, maxWidth);
            const double advance = std::min(maxWidth, QFontMetricsF(font).horizontalAdvance(shown));
            painter.drawText(QRectF(x, 0, advance + 1, 22), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += advance + 6;
        };
        // Wide enough that the glyphs are never elided; only the title has a real limit, the same
        // 140 as in titleWidth().
        constexpr double unbounded = 1e6;
        drawPart(symbolGlyph(status.statusIconName), panelFont(10, QFont::DemiBold), statusColor(status.isReady), unbounded);
        drawPart(symbolGlyph(status.iconName), panelFont(11, QFont::DemiBold),
                 status.isReady ? panelAccent() : statusColor(false), unbounded);
        if (!m_chip->m_iconOnly) {
            drawPart(status.label, panelFont(10, QFont::DemiBold), panelSecondary(), 140);
            QColor chevronColor = panelSecondary();
            chevronColor.setAlphaF(0.75f);
            drawPart(chevron(), panelFont(8, QFont::Bold), chevronColor, unbounded);
        }
    }

private:
    double padding() const { return m_chip->m_iconOnly ? 7 : 8; }
    static QString chevron() { return symbolGlyph(QStringLiteral("chevron.down")); }
    double titleWidth() const
    {
        const QString title = m_chip->m_model->derived().turnTargetStatus().label;
        return std::min(140.0, QFontMetricsF(panelFont(10, QFont::DemiBold)).horizontalAdvance(title));
    }

    FCPProjectTargetChip *m_chip;
};

// The "Updated!" badge, floating over the chip in the chip's window so it can rise above the
// chip's top edge; clicks pass through it.
class FCPProjectTargetChip::Badge : public QWidget {
public:
    static constexpr int rise = 24;

    // The host must be an ancestor of the chip, because place() maps the chip's position into it.
    // The ticker repaints while either the opacity or the offset is still moving.
    Badge(FCPProjectTargetChip *chip, QWidget *host)
        : QWidget(host)
        , m_chip(chip)
        , m_ticker(new FrameTicker(this, [chip] { return !chip->m_toastOpacity.isSettled() || !chip->m_toastOffset.isSettled(); }))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void place()
    {
        const QPoint origin = m_chip->mapTo(parentWidget(), QPoint(0, 0));
        // Leaves 20 pixels free on each side and 24 above the chip. A chip at (100, 50) of 80 by
        // 22 gives a badge widget at (80, 26) of 120 by 46, with the chip's top edge at y 24
        // inside it.
        setGeometry(origin.x() - 20, origin.y() - rise, m_chip->width() + 40, m_chip->height() + rise);
        raise();
        show();
        // The ticker stops once the values settle, so each newly started animation needs a kick.
        m_ticker->kick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_chip->m_showUpdatedToast)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_chip->m_toastOpacity.value());
        const QFont font = panelFont(10, QFont::DemiBold);
        const QString text = QStringLiteral("Updated!");
        const QSizeF size(QFontMetricsF(font).horizontalAdvance(text) + 16, QFontMetricsF(font).height() + 6);
        // Offset 0 puts the badge at the chip's top edge. The offsets in use, down to -18, put its
        // top at y 6 or lower, so it stays inside the widget and is not clipped.
        const QRectF badge(QPointF((width() - size.width()) / 2, rise + m_chip->m_toastOffset.value()), size);
        painter.fillPath(roundedRectPath(badge, badge.height() / 2), QColor::fromRgbF(0, 0, 0, 0.55f));
        painter.setFont(font);
        painter.setPen(panelSecondary());
        painter.drawText(badge, Qt::AlignCenter, text);
    }

private:
    FCPProjectTargetChip *m_chip;
    FrameTicker *m_ticker;
};

FCPProjectTargetChip::FCPProjectTargetChip(QuorvelDazovUreZezazadiModel *model, bool iconOnly, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_iconOnly(iconOnly)
    , m_updatedToastTask(this)
    , m_lastTick(model->projectTargetAutoUpdateTick())
    , m_label(new Label(this))
    , m_chipButton(new FCPStyledButton(FCPButtonStyle::action(), m_label, [this] { openMenu(); }, this))
    , m_popover(new QFrame(this, Qt::Popup))
{
    // The popover is a top-level popup that closes itself on an outside click, so the event filter
    // is how the chip learns of it.
    m_popover->setFixedWidth(260);
    m_popover->installEventFilter(this);
    m_chipButton->setDisabledOpacity(0.62);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](QuorvelDazovUreZezazadiModel::Field field) {
        using Field = QuorvelDazovUreZezazadiModel::Field;
        if (field == Field::projectTargetAutoUpdateTick) {
            // The constructor stored the tick it found, so updates from before the chip existed
            // show no badge. A step from 0 to 1 starts the badge, a repeated 1 does not, and a
            // return to 0 is only remembered.
            const qint64 tick = m_model->projectTargetAutoUpdateTick();
            if (tick != m_lastTick && tick >= 1)
                startBadgeSequence();
            m_lastTick = tick;
            return;
        }
        refresh();
        // Only fields that feed the rows rebuild an open popover; other changes leave the rows
        // under the pointer alone.
        if (m_showsMenu && (field == Field::projectTargetInventoryEvents || field == Field::isRefreshingProjectTargetInventory ||
                            field == Field::turnTargetKind || field == Field::turnTargetProjectName ||
                            field == Field::turnTargetEventName))
            rebuildPopover();
    });
    // The status reads the sign-in state too.
    connect(&model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPProjectTargetChip::refresh);
    refresh();
}

// The popover is a child and is destroyed after this body, by the base class. Without the filter,
// its last events no longer reach a partly destroyed chip.
FCPProjectTargetChip::~FCPProjectTargetChip() { m_popover->removeEventFilter(this); }

QString FCPProjectTargetChip::titleText() const { return m_iconOnly ? QString() : m_model->derived().turnTargetStatus().label; }

QSize FCPProjectTargetChip::sizeHint() const { return m_label->sizeHint(); }

// Brings enabled state, size, tooltip and face in line with the model. It may be called at any
// time and as often as needed, and does nothing once the model is gone.
void FCPProjectTargetChip::refresh()
{
    if (!m_model)
        return;
    m_chipButton->setEnabled(projectTargetChipEnabled(m_model->derived().isLibraryWorkspaceReady(), m_model->isWorkspaceSettling()));
    // The fixed size comes first, because the button is then stretched over the chip's new rect;
    // no layout does this.
    setFixedSize(sizeHint());
    m_chipButton->setGeometry(rect());
    // The help text shows only while the popover is closed.
    const QString text = m_showsMenu ? QString() : m_model->derived().turnTargetStatus().text;
    // The tooltip is replaced only when its text changed or when it is missing, so unrelated model
    // changes do not remove one that is showing.
    if (text != m_tooltipText || (!m_tooltip && !text.isEmpty())) {
        m_tooltipText = text;
        delete m_tooltip;
        m_tooltip = text.isEmpty() ? nullptr : hoverTooltip(this, text);
    }
    m_label->update();
}

void FCPProjectTargetChip::openMenu()
{
    // Opening comes before the reload: the user sees the rows already known at once, and the
    // changes the reload reports find m_showsMenu set and rebuild the list.
    setMenuShown(true);
    // The list is reloaded every time the popover opens.
    m_model->turnTarget().refreshProjectTargetInventory();
}

void FCPProjectTargetChip::setMenuShown(bool shown)
{
    if (m_showsMenu == shown)
        return;
    // Set before the popover is shown or hidden. When hide() sends its Hide event, eventFilter()
    // finds the flag already cleared and does not treat it as an outside click.
    m_showsMenu = shown;
    if (shown) {
        // Each opening shows the list from its top.
        m_projectScroll = nullptr;
        // The rows are built before the popover is shown, so it first appears with its final size
        // and place.
        rebuildPopover();
        m_popover->show();
    } else {
        m_popover->hide();
    }
    refresh();
}

void FCPProjectTargetChip::rebuildPopover()
{
    // The reload that every opening starts brings the list anew: it keeps the place the user
    // scrolled it to.
    const int scrolled = m_projectScroll ? m_projectScroll->verticalScrollBar()->value() : 0;
    m_projectScroll = nullptr;
    // A widget holds only one layout, so the old one has to go before the new column is made.
    // Deleting a layout leaves its widgets alive, which is why they are discarded separately.
    delete m_popover->layout();
    // A row may be rebuilt from inside its own click: it leaves the popover now and goes later.
    for (QWidget *child : m_popover->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        discardLater(child);
    auto *column = new QVBoxLayout(m_popover);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    // The list has no parent yet. It is filled as event and project rows come by, and is either
    // handed to the scroll area or deleted at the end.
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    bool hasList = false;
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    // Builds one clickable row; the text takes the spare width, so symbols line up at the left.
    // The action is kept by the button, so it must capture copies and not the row by reference.
    const auto makeRow = [](const FCPProjectTargetRow &row, int verticalPadding, std::function<void()> action) {
        auto *face = new QWidget;
        auto *line = new QHBoxLayout(face);
        line->setContentsMargins(10, verticalPadding, 10, verticalPadding);
        line->setSpacing(6);
        // A row without a symbol is the refresh row at work: its indicator turns.
        // The rows speak in the panel's default font, as its settings rows do.
        if (row.symbol.isEmpty())
            line->addWidget(new FCPMiniSpinner(12));
        else
            line->addWidget(makePanelLabel(symbolGlyph(row.symbol), 13, QFont::Normal, panelPrimary()));
        line->addWidget(makePanelLabel(row.text, 13, QFont::Normal, panelPrimary()), 1);
        auto *button = new FCPStyledButton(FCPButtonStyle::popoverRow(), face, std::move(action));
        button->setObjectName(row.text);
        button->setEnabled(row.isEnabled);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return button;
    };
    const auto divider = [] {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        return line;
    };
    for (const FCPProjectTargetRow &row : projectTargetRows(*m_model)) {
        switch (row.kind) {
        case FCPProjectTargetRow::Kind::libraryScope:
            // Closing first clears m_showsMenu, so the changes made by the selection do not
            // rebuild a popover that is going away.
            column->addWidget(makeRow(row, 6, [this, model] {
                setMenuShown(false);
                if (model)
                    auto selecting = model->turnTarget().selectLibraryScopeTarget();
            }));
            column->addWidget(divider());
            break;
        case FCPProjectTargetRow::Kind::message: {
            QLabel *message = makePanelLabel(row.text, 11, QFont::Medium, panelSecondary());
            message->setContentsMargins(10, 8, 10, 8);
            message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // As high as the list may grow, so the popover does not jump much between a message
            // and a long list.
            message->setMinimumHeight(280);
            column->addWidget(message);
            break;
        }
        case FCPProjectTargetRow::Kind::eventHeader: {
            QLabel *header = makePanelLabel(row.text, 10, QFont::DemiBold, panelSecondary());
            header->setContentsMargins(10, 8, 10, 2);
            listColumn->addWidget(header);
            hasList = true;
            break;
        }
        case FCPProjectTargetRow::Kind::project: {
            // The row's own event, as the row was made: two events may share a name.
            std::optional<QuorvelFinalCutLibraryInventoryReply::Event> ownEvent;
            // Name, path and project must all match, with a missing path counted as empty. Two
            // events named "Day 1" with different paths are thus told apart, and the first match
            // wins.
            for (const auto &event : m_model->projectTargetInventoryEvents())
                if (event.name == row.eventName && event.path.value_or(QString()) == row.eventPath &&
                    event.projects.contains(row.text)) {
                    ownEvent = event;
                    break;
                }
            const QString project = row.text;
            // The event is captured as a copy, so the row keeps its target even if the inventory
            // is reloaded before the click. If no event matched, a click only closes the popover.
            listColumn->addWidget(makeRow(row, 4, [this, model, project, ownEvent] {
                setMenuShown(false);
                if (model && ownEvent)
                    model->turnTarget().selectTurnTargetProject(project, *ownEvent);
            }));
            break;
        }
        case FCPProjectTargetRow::Kind::refresh: {
            // The refresh row is also what places the list, so it must come after the event and
            // project rows: the height measured here counts only the rows added so far.
            if (hasList) {
                auto *scroll = new QScrollArea;
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setWidgetResizable(true);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setWidget(list);
                scroll->setMaximumHeight(280);
                // The list is as high as its content up to 280. Content of 400 gives a height of
                // 280 and a scroll range of 0 to 120; content of 200 gives a height of 200 and
                // nothing to scroll.
                const int contentHeight = list->sizeHint().height();
                scroll->setFixedHeight(std::min(280, contentHeight));
                // The range is set before the first layout pass, so the list never shows its top first.
                scroll->verticalScrollBar()->setRange(0, std::max(0, contentHeight - scroll->height()));
                // The bar limits the value to its range, so an old place of 150 becomes 120 when
                // the new list scrolls no further.
                scroll->verticalScrollBar()->setValue(scrolled);
                m_projectScroll = scroll;
                column->addWidget(scroll);
                // The scroll area owns the list now; clearing the pointer keeps the delete below
                // from destroying it.
                list = nullptr;
            }
            column->addWidget(divider());
            FCPStyledButton *refresh = makeRow(row, 8, [model] {
                if (model)
                    model->turnTarget().refreshProjectTargetInventory();
            });
            // Replaces the name taken from the row's text, so the button is found under one name
            // whatever text it shows.
            refresh->setObjectName(QStringLiteral("Refresh"));
            if (!row.isEnabled) {
                auto *effect = new QGraphicsOpacityEffect(refresh);
                effect->setOpacity(0.55);
                refresh->setGraphicsEffect(effect);
            }
            column->addWidget(refresh);
            break;
        }
        }
    }
    delete list;
    // The placement reads the popover's current size, so it has to be fitted to the new rows
    // first.
    m_popover->adjustSize();
    // The list grows once the inventory arrives: the popover keeps beside the chip, on the screen.
    placePopover(m_popover, this, FCPPopoverEdge::below);
}

// Runs the badge from its first state: it rises 12 pixels in 0.35 s, waits until 1.8 s, then fades
// while rising to 18 and is hidden at 2.3 s. An update during that time starts it over.
void FCPProjectTargetChip::startBadgeSequence()
{
    // Without this, a stage left from an earlier run could fade or hide the new badge too early.
    m_updatedToastTask.cancel();
    m_showUpdatedToast = true;
    m_toastOpacity.set(1);
    m_toastOffset.set(0);
    m_toastOffset.animateTo(-12, {KitCurve::easeOut, 0.35});
    if (!m_badge)
        m_badge = new Badge(this, window());
    // Comes after the animations are started, because the ticker it kicks runs only while a value
    // is unsettled.
    m_badge->place();
    m_updatedToastTask.start(1800ms, [this] {
        m_toastOpacity.animateTo(0, {KitCurve::easeIn, 0.5});
        m_toastOffset.animateTo(-18, {KitCurve::easeIn, 0.5});
        // Placed again in case the chip has moved since, and to restart the ticker, which stopped
        // when the rise ended.
        m_badge->place();
        // The second stage reuses the same task, so one cancel() covers the whole sequence.
        m_updatedToastTask.start(500ms, [this] {
            m_showUpdatedToast = false;
            m_badge->hide();
        });
    });
}

bool FCPProjectTargetChip::eventFilter(QObject *watched, QEvent *event)
{
    // A click outside closes the popover; the chip's state follows.
    if (watched == m_popover && event->type() == QEvent::Hide && m_showsMenu) {
        // The popover is already hiding, so only the flag and the chip's look are brought up to
        // date; setMenuShown() would hide it again.
        m_showsMenu = false;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

// Cancelling drops the stages still to come, and the next auto-update tick starts the sequence
// from its beginning.
void FCPProjectTargetChip::hideEvent(QHideEvent *event)
{
    // Leaving the screen stops the badge where it is.
    m_updatedToastTask.cancel();
    QWidget::hideEvent(event);
}

} // namespace quorvel
