#pragma once

// The picker's main slot: the This Mac section's grid of project cards, the Cloud section's
// table, or the loading, empty and no-match states. It follows the lists, the cards' busy flags
// and their pictures: a card scrolled into view shows its thumbnail and asks for those of the
// cards after it, a card scrolled out lets its picture go.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QList>

#include <functional>
#include <optional>

class QScrollArea;
class QWidget;

namespace quorvel {

class CloudProjectTableRow;
class ProjectCard;
class ProjectCardGrid;
class ProjectPickerCloudOperations;
class ProjectPickerDeletion;
class ProjectPickerInventories;
class ProjectPickerOpening;
class ProjectPickerThumbnails;

class ProjectPickerCards {
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;

    // What the cards and rows show and where their buttons lead: the lists are `inventories`',
    // the flags and the rows' transfers `cloud`'s, a card opens through `opening` and is deleted
    // through `deletion`, its pictures come from `thumbnails`; the empty state's button opens
    // the new-project sheet. The slot lies on `page`. Every reference outlives this object.
    struct Collaborators {
        QWidget &page;
        const ProjectPickerInventories &inventories;
        ProjectPickerCloudOperations &cloud;
        ProjectPickerOpening &opening;
        ProjectPickerDeletion &deletion;
        ProjectPickerThumbnails &thumbnails;
        std::function<void()> openNewProjectSheet;
    };

    explicit ProjectPickerCards(Collaborators collaborators);
    ProjectPickerCards(const ProjectPickerCards &) = delete;
    ProjectPickerCards &operator=(const ProjectPickerCards &) = delete;

    // The slot, made once with the page inside `scroll`, which tells what is in view.
    QWidget *buildSlot(QScrollArea &scroll);
    // The slot follows the lists; the same items only change their flags.
    void render();
    // `render` runs with the grid playing `listChange` (none: the new list shows at once).
    void playListChange(std::optional<KitTiming> listChange, const std::function<void()> &render);
    // The cards in view show their pictures; those out of view let them go.
    void updateCardAppearances();

    // ---- What is drawn (tests) ---------------------------------------------------------------
    QList<ProjectCard *> projectCards() const;
    QList<CloudProjectTableRow *> tableRows() const;
    int gridColumnCount() const;
    // The This Mac grid: as many columns of at least 280 points as fit, 18 apart, rows 18 apart.
    static int gridColumnCount(int contentWidth);

private:
    ProjectCard *makeProjectCard(const ProjectPickerEntry &entry, qsizetype index);

    Collaborators m_with;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_slot = nullptr;
    QWidget *m_mainContent = nullptr;
    ProjectCardGrid *m_grid = nullptr;
    std::optional<KitTiming> m_listChange; // while a rebuild inside an animation renders
};

} // namespace quorvel
