#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <libxml/tree.h>

namespace quorvel {

class FinalCutLibrary;

// Merges an FCPXML document into a library's truth, as Final Cut's importer does:
// - resources whose id is already taken get the next free "r<N>" id, and every reference
//   ("ref", "format") in the imported items follows the new id; an asset whose uid the library
//   already holds is not copied again and references point to the existing one;
// - events merge by name (an event that does not exist is added); items outside an event go to
//   the target event, or to the first event (one named "Imported Items" when there is none);
// - a project whose uid the library already holds comes in beside that project under a fresh
//   uid, unless the import says that it replaces projects of the same uid; one whose name is
//   taken is renamed "<name> 1", "<name> 2", ... .
// Problems that stop nothing (missing media, renamed items) are warnings; a document that is
// not FCPXML, or an item whose reference resolves nowhere, is an error and leaves the library
// unchanged. Progress goes to the observer, one message per step.
struct FcpxmlImportReport {
    QStringList warnings;
    QStringList errors;
    int importedItems = 0;
    bool succeeded() const { return errors.isEmpty(); }
};

struct FcpxmlImportOptions {
    // A project whose uid a project of the target event already has replaces that project. Only an
    // import that asks for it replaces anything: a project is never lost to an import by accident.
    bool replacesProjectsWithSameUID = false;
};

namespace FcpxmlImport {
using ProgressObserver = std::function<void(const QString &message)>;
// targetEvent: an event of the library, or null for the document's own events.
FcpxmlImportReport merge(FinalCutLibrary &library, const QByteArray &fcpxml, xmlNodePtr targetEvent,
                         const ProgressObserver &progress = {}, const FcpxmlImportOptions &options = {});
} // namespace FcpxmlImport

} // namespace quorvel
