#pragma once

#include <QByteArray>
#include <QString>

#include <plist/plist.h>

#include <vector>

namespace quorvel::testing {

// One sample library (two generated clips, event "Day 1", project "Rough Cut") built once per
// test process, in a folder whose name holds "&" and spaces; tests copy it before they change it.
QString sharedSampleLibrary();
// A fresh copy of the shared sample library in folder, named name.
QString copyOfSampleLibrary(const QString &folder, const QString &name = QStringLiteral("Sample.fcpbundle"));

// A keyed archive (NSKeyedArchiver layout) made by hand around these "$objects", which it takes
// over, with the object at rootIndex as its root: archives no writer of ours makes.
QByteArray keyedArchiveOf(const std::vector<plist_t> &objects, uint64_t rootIndex = 1);
// The "$objects" entry of a class: its "$classname".
plist_t archivedClass(const char *name);

// The project's FCPXML DTD for the stand-in's version, or "" while the project has none.
QString fcpxmlDtdPath();

} // namespace quorvel::testing
