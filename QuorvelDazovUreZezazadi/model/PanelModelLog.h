#pragma once

#include <QString>

namespace quorvel::PanelModelLog {

// Writes one diagnostic line of the panel. A line that begins with a bracketed tag
// ("[QuorvelDazovUreZezazadiModel] fold: ...") goes to the log under that tag.
void write(const QString &taggedLine);

// A line of the model itself, under "[QuorvelDazovUreZezazadiModel]".
void model(const QString &message);

} // namespace quorvel::PanelModelLog
