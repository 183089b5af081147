/*
 * Lays project cards out in equal columns and plays the changes of its list. place() works out a
 * resting frame for each listed card in m_frames, and applyMotion() derives from it where the card
 * stands now, recording that in m_placed. replaceCards() and insertAll() add entries to m_motions,
 * which the frame ticker advances until they settle and are dropped. Leaving cards are no longer
 * in m_cards and live on through their motion alone.
 */
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"

#include "Quorvel/editor/ui/project-picker/ProjectCard.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace quorvel {

ProjectCardGrid::ProjectCardGrid(std::function<void()> resized, QWidget *parent)
    : QWidget(parent), m_resized(std::move(resized)), m_frameTicker(new FrameTicker(this, [this] { return applyMotion(); }))
{
}

ProjectCardGrid::~ProjectCardGrid() = default;

int ProjectCardGrid::columnCount(int contentWidth)
{
    // Each column but the last brings a gap, so one gap is added to both sides of the division:
    // 578 gives 596 / 298 = 2 columns, 577 gives 1. A narrower grid still has one.
    return std::max(1, (contentWidth + spacing) / (cardMinimumWidth + spacing));
}

// Leaves the card without a frame until place() next runs.
void ProjectCardGrid::addCard(ProjectCard *card)
{
    card->setParent(this);
    m_cards.append(card);
    connect(card, &ProjectCard::hoverScaleChanged, this, [this, card] {
        // The growth reaches into the gaps, so the card is lifted above its neighbours.
        if (card->hoverScale() > 1)
            card->raise();
        applyMotion();
    });
    // Taking a new parent hides a widget, and a grid already on screen will not show it by itself.
    if (isVisible())
        card->show();
}

void ProjectCardGrid::start(Motion motion, const KitTiming &timing)
{
    motion.progress.set(0);
    transition(motion.progress, 1, timing);
    // A move keeps its opacity pointer null, so applyMotion() touches it for inserts and removals
    // alone.
    if (motion.change != Change::move) {
        motion.opacity = new QGraphicsOpacityEffect(motion.card);
        motion.opacity->setOpacity(motion.change == Change::insert ? 0 : 1);
        motion.card->setGraphicsEffect(motion.opacity);
    }
    m_motions.push_back(std::move(motion));
}

// The cards passed in have to be new objects: a listed card with the same project ID is deleted
// once its frame has been taken over.
void ProjectCardGrid::replaceCards(const QList<ProjectCard *> &cards, const KitTiming &timing)
{
    QHash<QUuid, ProjectCard *> previous;
    for (ProjectCard *card : std::as_const(m_cards))
        previous.insert(card->entry().projectID, card);
    m_cards.clear();
    for (ProjectCard *card : cards)
        addCard(card);
    // Fills m_frames for the new cards, which the comparison with the old position below depends
    // on.
    place();
    for (ProjectCard *card : cards) {
        ProjectCard *old = previous.take(card->entry().projectID);
        if (!old) {
            start({card, Change::insert, {}}, timing);
            continue;
        }
        // The new card stands where the old one stood, mid-motion or not, and moves on from there.
        const QRect from = restingFrame(old);
        // The key is a raw pointer; left behind, it could be matched by a later card allocated at
        // the same address.
        m_placed.remove(old);
        m_motions.erase(std::remove_if(m_motions.begin(), m_motions.end(),
                                       [&](const Motion &motion) { return motion.card == old; }),
                        m_motions.end());
        delete old;
        // Position alone is compared and animated; a new size applies at once.
        if (from.topLeft() != m_frames.value(card).topLeft())
            start({card, Change::move, from}, timing);
    }
    for (ProjectCard *gone : std::as_const(previous)) {
        // An unfinished motion goes first, because start() installs a new effect and that deletes
        // the one the old motion points to.
        m_motions.erase(std::remove_if(m_motions.begin(), m_motions.end(),
                                       [&](const Motion &motion) { return motion.card == gone; }),
                        m_motions.end());
        gone->setHovering(false);
        gone->setAttribute(Qt::WA_TransparentForMouseEvents);
        gone->lower();
        start({gone, Change::remove, restingFrame(gone)}, timing);
    }
    // Puts new and moving cards at their starting points before a repaint, since place() has
    // already set them at their ends.
    applyMotion();
    m_frameTicker->kick();
}

void ProjectCardGrid::insertAll(const KitTiming &timing)
{
    for (ProjectCard *card : std::as_const(m_cards))
        start({card, Change::insert, {}}, timing);
    applyMotion();
    m_frameTicker->kick();
}

QList<ProjectCard *> ProjectCardGrid::leavingCards() const
{
    QList<ProjectCard *> leaving;
    for (const Motion &motion : m_motions) {
        if (motion.change == Change::remove && motion.card)
            leaving.append(motion.card);
    }
    return leaving;
}

void ProjectCardGrid::place()
{
    const int columns = columnCount();
    // At a width of 1200 there are 4 columns: (1200 - 12 - 54) / 4 gives 283, and the remainder
    // stays free at the trailing edge.
    const int cardWidth = (width() - 2 * hoverRoom - (columns - 1) * spacing) / columns;
    int y = hoverRoom;
    m_frames.clear();
    for (qsizetype start = 0; start < m_cards.size(); start += columns) {
        const qsizetype end = std::min(m_cards.size(), start + columns);
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            // Not positive when the card's height does not depend on its width; the size hint
            // serves then. The tallest card sets the height of its row.
            const int forWidth = m_cards[i]->heightForWidth(cardWidth);
            rowHeight = std::max(rowHeight, forWidth > 0 ? forWidth : m_cards[i]->sizeHint().height());
        }
        for (qsizetype i = start; i < end; ++i)
            m_frames.insert(m_cards[i], QRect(hoverRoom + int(i - start) * (cardWidth + spacing), y, cardWidth, rowHeight));
        y += rowHeight + spacing;
    }
    // Takes back the gap after the last row: two rows of 300 give 642 - 18 + 6 = 630.
    const int height = m_cards.isEmpty() ? 0 : y - spacing + hoverRoom;
    // Setting the height can resize the grid and so call place() again; the check ends that loop.
    if (minimumHeight() != height)
        setFixedHeight(height);
    applyMotion();
}

// Null for a card at rest. The pointer is good only until m_motions next changes.
ProjectCardGrid::Motion *ProjectCardGrid::motionOf(const ProjectCard *card)
{
    for (Motion &motion : m_motions) {
        if (motion.card == card)
            return &motion;
    }
    return nullptr;
}

bool ProjectCardGrid::applyMotion()
{
    for (ProjectCard *card : std::as_const(m_cards)) {
        const QRect frame = m_frames.value(card);
        const Motion *motion = motionOf(card);
        if (!motion) {
            setFrame(card, frame);
            continue;
        }
        // A spring may overshoot its end: the frame follows it, the opacity stops at full.
        const double shown = motion->progress.value();
        if (motion->change == Change::move) {
            const QPointF from = motion->from.topLeft();
            const QPointF at = from + (QPointF(frame.topLeft()) - from) * shown;
            setFrame(card, QRect(at.toPoint(), frame.size()));
        } else {
            // Starts one card width towards the trailing edge: at 0.25, a card 283 wide is still
            // 212 away from its place.
            setFrame(card, frame.translated(int(std::lround((1 - shown) * frame.width())), 0));
            motion->opacity->setOpacity(std::clamp(shown, 0.0, 1.0));
        }
    }
    for (Motion &motion : m_motions) {
        if (motion.change != Change::remove || !motion.card)
            continue;
        const double gone = motion.progress.value();
        setFrame(motion.card, motion.from.translated(int(std::lround(gone * motion.from.width())), 0));
        motion.opacity->setOpacity(std::clamp(1 - gone, 0.0, 1.0));
    }
    // Settled motions end: an inserted card drops its fade, a removed one goes.
    for (auto motion = m_motions.begin(); motion != m_motions.end();) {
        // A motion whose card was deleted elsewhere falls through and is erased as well.
        if (motion->card && !motion->progress.isSettled()) {
            ++motion;
            continue;
        }
        if (motion->card) {
            if (motion->change == Change::remove) {
                motion->card->hide();
                m_placed.remove(motion->card);
                // Deferred because this may run inside the card's own hoverScaleChanged() signal,
                // where deleting it at once would pull it from under its caller.
                motion->card->deleteLater();
            }
            else if (motion->change == Change::insert)
                motion->card->setGraphicsEffect(nullptr);
        }
        motion = m_motions.erase(motion);
    }
    return !m_motions.empty();
}

void ProjectCardGrid::setFrame(ProjectCard *card, const QRect &frame)
{
    // Grown by the same whole pixels on both sides, so the card keeps its centre.
    const double growth = (card->hoverScale() - 1) / 2;
    // At full hover the growth is 0.01 a side, so a frame 300 wide gains 3 at each.
    const int across = int(std::lround(frame.width() * growth));
    const int down = int(std::lround(frame.height() * growth));
    card->setGeometry(frame.adjusted(-across, -down, across, down));
    // Stored without the growth, so a motion that starts from a hovered card does not inherit its
    // larger size.
    m_placed.insert(card, frame);
}

void ProjectCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
    if (m_resized)
        m_resized();
}

} // namespace quorvel
