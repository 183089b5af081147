/*
 * Builds the picker's main slot and keeps it in step with the project lists. buildSlot makes the
 * slot once and must run before render, which adds its content to the slot's layout. A render
 * boils the state, the section and the shown items down to a signature: an equal one only
 * refreshes flags, a different one replaces the content, or just the grid's cards while
 * playListChange holds an animation. The signature is stored on the content widget, so the two go
 * together. updateCardAppearances then compares the cards with the scroll area's viewport and
 * switches their thumbnails on or off.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerCards.h"

#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerCloudOperations.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerDeletion.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerOpening.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerThumbnails.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "shared/ui-kit/SpinnerView.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

using namespace PickerPainting;
using CloudProjectRow = ProjectPicker::CloudProjectRow;
using PickerSection = ProjectPicker::PickerSection;

namespace {

// A state's symbol, filled with a brush (a top-to-bottom gradient where it has two colours).
class StateSymbol : public QWidget {
public:
    StateSymbol(const QString &symbol, double pointSize, QFont::Weight weight, QColor top, QColor bottom)
        : m_glyph(glyph(symbol)), m_font(pickerFont(pointSize, weight)), m_top(top), m_bottom(bottom)
    {
        setObjectName(QStringLiteral("stateSymbol"));
        const QFontMetrics metrics(m_font);
        setFixedSize(metrics.horizontalAdvance(m_glyph), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, m_top);
        fill.setColorAt(1, m_bottom);
        // Text is drawn with the pen, not the painter's brush, so the gradient has to be the pen's
        // brush. Two equal colours, as noMatchView passes, give a plain fill.
        painter.setPen(QPen(QBrush(fill), 1));
        painter.setFont(m_font);
        painter.drawText(rect(), Qt::AlignCenter, m_glyph);
    }

private:
    QString m_glyph;
    QFont m_font;
    QColor m_top, m_bottom;
};

// A soft disc behind a state's symbol: its size and the gradient from its top-leading to its
// bottom-trailing corner, blurred over its edge with a blur radius of 20.
struct StateGlow {
    double diameter;
    QColor from, to;
};

// A loading, empty or no-match view: a centred column of the symbol and the title over the
// message. Where the symbol has a glow, the disc sets its room and is drawn behind it, its blur
// reaching into the padding around.
class StateView : public QWidget {
public:
    static constexpr double glowBlur = 20;

    // The symbol becomes a child of the room where there is a glow, and of the view itself where
    // there is none. paintEvent finds the disc's place through that parent, so with a glow the
    // symbol must stay directly inside the room.
    StateView(QWidget *symbol, std::optional<StateGlow> glow, int spacing, int padding) : m_symbol(symbol), m_glow(glow)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, padding, 0, padding);
        m_column->setSpacing(spacing);
        // The column keeps its own height, centred where the view is taller than it (the
        // no-match view's 320), so its lines stand together at their spacing.
        m_column->setAlignment(Qt::AlignCenter);
        if (glow) {
            // The disc sets the symbol's room, as a stack of the two would.
            auto *room = new QWidget;
            room->setObjectName(QStringLiteral("stateGlow"));
            room->setFixedSize(int(glow->diameter), int(glow->diameter));
            auto *centre = new QVBoxLayout(room);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addWidget(symbol, 0, Qt::AlignCenter);
            m_column->addWidget(room, 0, Qt::AlignHCenter);
        } else {
            m_column->addWidget(symbol, 0, Qt::AlignHCenter);
        }
    }

    void addTexts(QLabel *title, QLabel *message, int lineSpacing)
    {
        message->setObjectName(QStringLiteral("stateMessage"));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(lineSpacing);
        for (QLabel *label : {title, message}) {
            label->setAlignment(Qt::AlignCenter);
            texts->addWidget(label, 0, Qt::AlignHCenter);
        }
        m_column->addLayout(texts);
    }

    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_glow)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(m_symbol->parentWidget()->geometry()).center();
        const double radius = m_glow->diameter / 2;
        // The disc's gradient, with the fall-off of a blur of standard deviation half the blur
        // radius over its edge.
        const double sigma = glowBlur / 2;
        QLinearGradient colours(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
        colours.setColorAt(0, m_glow->from);
        colours.setColorAt(1, m_glow->to);
        // By two and a half deviations past the edge the blur has faded out. A disc 100 across has
        // radius 50 and sigma 10, so reach is 75 and the image 150 by 150 points, or 300 by 300
        // pixels at a device ratio of 2.
        const double reach = radius + 2.5 * sigma;
        QImage disc(QSize(int(std::ceil(2 * reach)), int(std::ceil(2 * reach))) * devicePixelRatio(),
                    QImage::Format_ARGB32_Premultiplied);
        disc.setDevicePixelRatio(devicePixelRatio());
        disc.fill(Qt::transparent);
        {
            QPainter discPainter(&disc);
            discPainter.translate(reach - centre.x(), reach - centre.y());
            discPainter.fillRect(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), colours);
            QRadialGradient falloff(centre, reach);
            // Opacity by distance from the centre, half at the disc's edge. For radius 50 and
            // sigma 10 it is 1 at 30, 0.84 at 40, 0.5 at 50, 0.16 at 60, 0.02 at 70 and 0 at 75;
            // dividing by reach turns the 50 into a stop at about 0.67.
            const std::pair<double, double> edge[] = {{radius - 2 * sigma, 1},  {radius - sigma, 0.84}, {radius, 0.5},
                                                      {radius + sigma, 0.16},   {radius + 2 * sigma, 0.02}, {reach, 0}};
            falloff.setColorAt(0, Qt::black);
            // A disc less than four deviations across, here 40, would put its first stop before
            // the centre; max holds it at 0, since gradient stops must lie between 0 and 1.
            for (const auto &[at, alpha] : edge)
                falloff.setColorAt(std::max(at, 0.0) / reach, QColor::fromRgbF(0, 0, 0, float(alpha)));
            // DestinationIn keeps the colours already drawn and multiplies them by the falloff's
            // alpha. On the widget itself it would also fade what is already painted there, so it
            // needs the separate transparent image.
            discPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            discPainter.fillRect(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), falloff);
        }
        painter.drawImage(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), disc);
    }

private:
    QVBoxLayout *m_column;
    QWidget *m_symbol;
    std::optional<StateGlow> m_glow;
};

QLabel *stateTitle(const QString &text, double pointSize)
{
    auto *title = pickerLabel(text, pointSize, QFont::DemiBold, Qt::white);
    title->setObjectName(QStringLiteral("stateTitle"));
    return title;
}

// No project in the section: the film stack on its glow, the title and message, and the button.
QWidget *noProjectsView(const QString &title, const QString &message, QWidget *button)
{
    auto *view = new StateView(new StateSymbol(QStringLiteral("film.stack"), 48, QFont::Light, white(0.6), cyan(0.4)),
                               StateGlow{100, cyan(0.15), purple(0.10)}, 20, 60);
    view->addTexts(stateTitle(title, 20), pickerLabel(message, 14, QFont::Normal, white(0.5)), 8);
    if (button)
        view->column()->addWidget(button, 0, Qt::AlignHCenter);
    return view;
}

// Projects, but none matching the search: a plain magnifying glass over the title and message.
QWidget *noMatchView(const QString &title)
{
    auto *view = new StateView(new StateSymbol(QStringLiteral("magnifyingglass"), 36, QFont::Medium, white(0.65),
                                               white(0.65)),
                               std::nullopt, 16, 40);
    view->addTexts(stateTitle(title, 17),
                   pickerLabel(QStringLiteral("Try adjusting your keywords or clearing the search"), 14, QFont::Normal,
                               white(0.55)),
                   6);
    view->setMinimumHeight(320);
    return view;
}

} // namespace

ProjectPickerCards::ProjectPickerCards(Collaborators collaborators) : m_with(std::move(collaborators)) {}

QWidget *ProjectPickerCards::buildSlot(QScrollArea &scroll)
{
    m_scroll = &scroll;
    m_slot = new QWidget;
    auto *main = new QVBoxLayout(m_slot);
    main->setContentsMargins(0, 0, 0, 0);
    return m_slot;
}

int ProjectPickerCards::gridColumnCount(int contentWidth)
{
    return ProjectCardGrid::columnCount(contentWidth);
}

int ProjectPickerCards::gridColumnCount() const { return m_grid ? m_grid->columnCount() : 0; }

QList<ProjectCard *> ProjectPickerCards::projectCards() const { return m_grid ? m_grid->cards() : QList<ProjectCard *>(); }

QList<CloudProjectTableRow *> ProjectPickerCards::tableRows() const
{
    return m_mainContent ? m_mainContent->findChildren<CloudProjectTableRow *>() : QList<CloudProjectTableRow *>();
}

// The timing is held only while the callback runs, so the callback has to reach this class's
// render before it returns. A render that comes later finds no timing and replaces the content
// without animation.
void ProjectPickerCards::playListChange(std::optional<KitTiming> listChange, const std::function<void()> &render)
{
    m_listChange = listChange;
    render();
    m_listChange.reset();
}

void ProjectPickerCards::render()
{
    const ProjectPickerInventories &inventories = m_with.inventories;
    ProjectPickerCloudOperations &cloudOperations = m_with.cloud;
    const PickerSection section = inventories.pickerSection();
    const QString state = inventories.mainSlotState();
    // State and section come first, so a change of either rebuilds even when no item is listed. An
    // empty Cloud section and an empty This Mac section thus differ, as their texts do.
    QStringList signatureParts{state, ProjectPicker::rawValue(section)};
    if (state == QLatin1String("list")) {
        if (section == PickerSection::thisMac) {
            // The order, the id, the modification time to the millisecond and the linked cloud
            // project count: a change in one of them makes new cards. Busy flags are left out, as
            // they are refreshed on the cards in place.
            for (const ProjectPickerEntry &entry : inventories.visibleLocalEntries())
                signatureParts.append(entry.projectID.toString() + entry.localProject.modifiedAt.toString(Qt::ISODateWithMs) +
                                      entry.linkedCloudProjectID.value_or(QString()));
        } else {
            // A row that gains a local project keeps its id but turns from - to +, which rebuilds
            // the table. The button's callback holds a copy of its row, so without the rebuild a
            // press would still act on the unlinked one.
            for (const CloudProjectRow &row : inventories.visibleCloudRows())
                signatureParts.append(row.id() + (row.isLinked() ? u'+' : u'-'));
        }
    }
    const QString signature = signatureParts.join(u'|');
    const bool same = m_mainContent && m_mainContent->property("signature").toString() == signature;
    if (same) {
        // The same items: only their flags change.
        if (m_grid) {
            for (ProjectCard *card : m_grid->cards()) {
                const QUuid id = card->entry().projectID;
                card->setFlags({cloudOperations.isProjectBusy(id), cloudOperations.isProjectOpening(id),
                                cloudOperations.uploadingProjectIDs().contains(id),
                                cloudOperations.restoringProjectIDs().contains(id), cloudOperations.isBackupDisabled(id)});
            }
        }
        for (CloudProjectTableRow *row : tableRows())
            row->setState(cloudOperations.isCloudRowBusy(row->row()), cloudOperations.cloudRowActionTitle(row->row()));
        return;
    }
    // The This Mac list changing inside an animation keeps its grid: the cards play the change.
    if (m_listChange && m_grid && state == QLatin1String("list") && section == PickerSection::thisMac) {
        QList<ProjectCard *> cards;
        qsizetype index = 0;
        for (const ProjectPickerEntry &entry : inventories.visibleLocalEntries())
            cards.append(makeProjectCard(entry, index++));
        m_grid->replaceCards(cards, *m_listChange);
        // The content widget stays, so its signature has to be renewed by hand; with the old one
        // the next render would take the same items for a change.
        m_mainContent->setProperty("signature", signature);
        updateCardAppearances();
        return;
    }
    // A timed This Mac list gets this far only when no grid was there, for instance when a first
    // project replaces the empty state. insertAll below then plays the cards coming in.
    const bool cardsInsert = m_listChange && state == QLatin1String("list") && section == PickerSection::thisMac;
    // Deleting a widget also takes it out of the slot's layout, so the slot holds one content at a
    // time. For the This Mac list the grid is itself the content, so m_grid would dangle if it
    // were not cleared next.
    delete std::exchange(m_mainContent, nullptr);
    m_grid = nullptr;
    QWidget *content = nullptr;
    const bool cloud = section == PickerSection::cloud;
    if (state == QLatin1String("loading")) {
        // The platform's spinner half as large again, on a cyan glow 60 across.
        auto *spinner = new SpinnerView(48, cyan());
        spinner->setObjectName(QStringLiteral("stateSymbol"));
        auto *view = new StateView(spinner, StateGlow{60, cyan(0.2), cyan(0.2)}, 20, 80);
        auto *text = pickerLabel(QStringLiteral("Loading your projects..."), 15, QFont::Medium, white(0.6));
        text->setObjectName(QStringLiteral("stateTitle"));
        view->column()->addWidget(text, 0, Qt::AlignHCenter);
        content = view;
    } else if (state == QLatin1String("empty")) {
        QWidget *button = nullptr;
        if (!cloud) {
            button = new GradientActionButton(
                PickerButtonLabel{QStringLiteral("plus"), 13, QStringLiteral("Create First Project"), 14, QFont::DemiBold, 6},
                [this] { m_with.openNewProjectSheet(); });
            button->setObjectName(QStringLiteral("createFirstProjectButton"));
            button->setFixedSize(button->sizeHint());
        }
        content = noProjectsView(cloud ? QStringLiteral("No Cloud Projects Yet") : QStringLiteral("No Projects on This Mac"),
                                 cloud ? QStringLiteral("Sync a local project to cloud to create its first cloud row.")
                                       : QStringLiteral("Create your first project to get started."),
                                 button);
    } else if (state == QLatin1String("noMatch")) {
        content = noMatchView(cloud ? QStringLiteral("No cloud projects match your search")
                                    : QStringLiteral("No local projects match your search"));
    } else if (!cloud) {
        m_grid = new ProjectCardGrid([this] { updateCardAppearances(); });
        qsizetype index = 0;
        for (const ProjectPickerEntry &entry : inventories.visibleLocalEntries())
            m_grid->addCard(makeProjectCard(entry, index++));
        content = m_grid;
    } else {
        auto *table = new QWidget;
        auto *column = new QVBoxLayout(table);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new CloudProjectTableHeader);
        auto *rows = new QVBoxLayout;
        rows->setContentsMargins(0, 12, 0, 0);
        rows->setSpacing(10);
        for (const CloudProjectRow &row : inventories.visibleCloudRows())
            rows->addWidget(new CloudProjectTableRow(row, cloudOperations.isCloudRowBusy(row),
                                                     cloudOperations.cloudRowActionTitle(row),
                                                     [this, row] { m_with.cloud.performCloudRowPrimaryAction(row); }));
        column->addLayout(rows);
        content = table;
    }
    content->setProperty("signature", signature);
    m_mainContent = content;
    m_slot->layout()->addWidget(content);
    // Shown in the same turn, not on the layout's queued show: no frame without the new state.
    content->show();
    if (m_grid) {
        m_grid->show();
        // The cards need their places before updateCardAppearances tests their geometry against
        // the viewport below, or the wrong thumbnails would be asked for.
        m_grid->place();
        if (cardsInsert)
            m_grid->insertAll(*m_listChange);
    }
    updateCardAppearances();
}

// The five flags stand in the same order as in render's setFlags call, so a change to them has to
// be made in both places. The callbacks hold their own copy of the entry and do not depend on the
// list it came from.
ProjectCard *ProjectPickerCards::makeProjectCard(const ProjectPickerEntry &entry, qsizetype index)
{
    const QUuid id = entry.projectID;
    auto *card = new ProjectCard(entry,
                                 {m_with.cloud.isProjectBusy(id), m_with.cloud.isProjectOpening(id),
                                  m_with.cloud.uploadingProjectIDs().contains(id),
                                  m_with.cloud.restoringProjectIDs().contains(id), m_with.cloud.isBackupDisabled(id)},
                                 {[this, entry] { m_with.opening.openLocalProject(entry); },
                                  [this, entry] { m_with.cloud.syncLocalProjectToCloud(entry); },
                                  [this, entry] { m_with.deletion.requestDeleteLocalProject(entry); }});
    card->setProperty("gridIndex", QVariant::fromValue(index));
    return card;
}

// Acts only on cards that have crossed the viewport's edge since the last call, so it can be
// called often without starting a thumbnail twice.
void ProjectPickerCards::updateCardAppearances()
{
    if (!m_grid || !m_with.page.isVisible())
        return;
    // mapFrom needs the viewport to be an ancestor of the grid, which does not hold until the slot
    // has been put into the scroll area.
    if (!m_scroll->viewport()->isAncestorOf(m_grid))
        return;
    // The visible area in the grid's coordinates, like the cards' geometry. With the grid at the
    // top of the content and scrolled 500 down, a viewport of 800 by 600 covers y 500 to 1100: a
    // card from 300 to 480 is out, one from 1000 to 1180 is in. Overlapping in part is enough.
    const QRect viewport(m_grid->mapFrom(m_scroll->viewport(), QPoint(0, 0)), m_scroll->viewport()->size());
    for (ProjectCard *card : m_grid->cards()) {
        const bool inView = card->geometry().intersects(viewport);
        // A new card has no such property, which reads as false. It counts as out of view, so a
        // card that starts in view appears and one that starts outside gets no disappear call.
        const bool wasInView = card->property("inView").toBool();
        if (inView == wasInView)
            continue;
        card->setProperty("inView", inView);
        if (inView) {
            card->thumbnail()->appear();
            m_with.thumbnails.prefetchThumbnails(card->property("gridIndex").value<qsizetype>());
        } else {
            card->thumbnail()->disappear();
        }
    }
}

} // namespace quorvel
