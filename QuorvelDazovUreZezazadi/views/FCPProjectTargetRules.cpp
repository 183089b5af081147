/*
 * Turns a library inventory into the flat, ordered rows of a popover, and decides from two flags
 * whether the chip can be used. Nothing is kept between calls, so a changed inventory, target or
 * refresh state needs the rows built again.
 */
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetRules.h"

namespace quorvel {

bool projectTargetChipEnabled(bool isLibraryWorkspaceReady, bool isWorkspaceSettling)
{
    return isLibraryWorkspaceReady && !isWorkspaceSettling;
}

QList<FCPProjectTargetRow> projectTargetRows(const FCPProjectTargetInput &input)
{
    using Kind = FCPProjectTargetRow::Kind;
    QList<FCPProjectTargetRow> rows;
    rows.append({Kind::libraryScope, QStringLiteral("Library scope"),
                 input.libraryIsTarget ? QStringLiteral("checkmark") : QStringLiteral("books.vertical")});
    if (input.events.isEmpty()) {
        rows.append({Kind::message, input.isRefreshing ? QStringLiteral("Loading projects…")
                                                       : QStringLiteral("No projects found"),
                     {}, false});
    }
    for (const FCPInventoryEvent &event : input.events) {
        rows.append({Kind::eventHeader, event.name, {}, false});
        // Trimming serves only the enabled test: a path of two spaces disables the project, yet
        // its row still carries the path untrimmed.
        const QString path = event.path.value_or(QString()).trimmed();
        for (const QString &project : event.projects) {
            // An unset callback marks no project as current; calling an empty std::function would
            // throw.
            const bool current = input.isTurnTarget && input.isTurnTarget(project, event.name);
            rows.append({Kind::project, project, current ? QStringLiteral("checkmark") : QStringLiteral("film.stack"),
                         !path.isEmpty(), event.name, event.path.value_or(QString())});
        }
    }
    // During a refresh the row stays in place, disabled and without a symbol.
    rows.append({Kind::refresh, QStringLiteral("Refresh"), input.isRefreshing ? QString() : QStringLiteral("arrow.clockwise"),
                 !input.isRefreshing});
    return rows;
}

} // namespace quorvel
