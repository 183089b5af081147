#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

// Stable frame-autosave names for windows. As with the platform's frame autosave, a name
// belongs to one window at a time: a second window asking for a name that a live window owns
// is refused. A window's frame is kept under its name in the standard user defaults
// ("NSWindow Frame <name>"), so a window of the same name in a later run opens where the last
// one was. Main thread only, like the windows themselves.
namespace quorvel::FrameAutosaveNames {

// The window's current frame-autosave name; empty when it has none.
QString name(const QObject *window);
// Gives window the name (an empty name clears it). False, and nothing changed, when another
// live window owns the name. A destroyed window gives its name up.
bool setName(QObject *window, const QString &name);

// The frame last kept under name (its top-left corner and size), when there is one.
std::optional<QRect> savedFrame(const QString &name);
// Keeps frame under name; a defaults file that cannot be written is logged, nothing more.
void saveFrame(const QString &name, const QRect &frame);

} // namespace quorvel::FrameAutosaveNames

namespace quorvel::StableWindowAutosaveInstaller {

// What the autosave binding view does each time it is moved into a window (after the default
// handling): with no window nothing; with the name already in place nothing; otherwise the
// window gets the desired name, and a refusal is logged as a warning (category
// "StableWindowAutosave").
void bindAutosaveName(QObject *window, const QString &windowTitle, const QString &desiredAutosaveName);

} // namespace quorvel::StableWindowAutosaveInstaller
