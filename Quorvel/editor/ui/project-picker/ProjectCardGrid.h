#pragma once

// The This Mac grid of project cards: as many columns of at least 280 points as fit, 18 between
// columns and rows. When its list changes inside an animation the cards still listed glide from
// where they stood to their new places, new cards come in from the trailing edge while they fade
// in, and cards that are gone leave towards it fading out. A hovered card stands 1.02 larger
// about its centre, above its neighbours; the grid keeps room around its cards for that growth,
// since a card is clipped to the grid.

#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

class QGraphicsOpacityEffect;

namespace quorvel {

class ProjectCardGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardMinimumWidth = 280;
    static constexpr int spacing = 18;
    // Half of what a hovered card grows by, for the widest card one column can have (577 across).
    static constexpr int hoverRoom = 6;

    // `resized` runs after every resize, once the cards are in place.
    explicit ProjectCardGrid(std::function<void()> resized, QWidget *parent = nullptr);
    ~ProjectCardGrid() override;

    static int columnCount(int contentWidth);
    // The columns of this grid, inside its room for hovered cards.
    int columnCount() const { return columnCount(width() - 2 * hoverRoom); }

    // The listed cards, in order; the grid owns them.
    const QList<ProjectCard *> &cards() const { return m_cards; }
    void addCard(ProjectCard *card);
    // The list changed inside an animation: `cards` take the listed cards' places. A new card of
    // a project already shown moves from the old card's frame, a new project's card is inserted,
    // and the cards of projects no longer listed are removed, all with `timing`.
    void replaceCards(const QList<ProjectCard *> &cards, const KitTiming &timing);
    // The whole list came with an animation (the section changed to this grid): every card is
    // inserted.
    void insertAll(const KitTiming &timing);
    // Cards on their way out; they take no clicks and go once their removal has played.
    QList<ProjectCard *> leavingCards() const;
    // Whether a change still plays (its frames come on the next ticks of the process clock).
    bool isMoving() const { return !m_motions.empty(); }
    // Lays the cards out in their columns at the current point of their motion.
    void place();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Change { move, insert, remove };
    struct Motion {
        QPointer<ProjectCard> card;
        Change change = Change::move;
        QRect from; // the old frame a move starts from, or a leaving card's frame
        AnimatedValue progress{1};
        QGraphicsOpacityEffect *opacity = nullptr;
    };

    // Places every moving card; true while one still moves.
    bool applyMotion();
    // Sets a card at `frame`, grown about its centre by its hover.
    void setFrame(ProjectCard *card, const QRect &frame);
    // Where a card stands now without its hover's growth.
    QRect restingFrame(const ProjectCard *card) const { return m_placed.value(card, card->geometry()); }
    Motion *motionOf(const ProjectCard *card);
    void start(Motion motion, const KitTiming &timing);

    std::function<void()> m_resized;
    QList<ProjectCard *> m_cards;
    QHash<const ProjectCard *, QRect> m_frames; // the layout's frame of each listed card
    QHash<const ProjectCard *, QRect> m_placed; // each card's frame at this point of its motion
    std::vector<Motion> m_motions;
    FrameTicker *m_frameTicker;
};

} // namespace quorvel
