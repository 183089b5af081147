#pragma once

#include <QString>

namespace quorvel::testing {

// One sample library (two generated clips, event "Day 1", project "Rough Cut") built once per
// test process, in a folder whose name holds "&" and spaces; tests copy it before they change it.
QString sharedSampleLibrary();
// A fresh copy of the shared sample library in folder, named name.
QString copyOfSampleLibrary(const QString &folder, const QString &name = QStringLiteral("Sample.fcpbundle"));

// The project's FCPXML DTD for the stand-in's version, or "" while the project has none.
QString fcpxmlDtdPath();

} // namespace quorvel::testing
