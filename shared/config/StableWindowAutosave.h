#pragma once

#include <QObject>
#include <QString>

// Stable frame-autosave names for windows. As with the platform's frame autosave, a name
// belongs to one window at a time: a second window asking for a name that a live window owns
// is refused. Main thread only, like the windows themselves.
namespace quorvel::FrameAutosaveNames {

// The window's current frame-autosave name; empty when it has none.
QString name(const QObject *window);
// Gives window the name (an empty name clears it). False, and nothing changed, when another
// live window owns the name. A destroyed window gives its name up.
bool setName(QObject *window, const QString &name);

} // namespace quorvel::FrameAutosaveNames

namespace quorvel::StableWindowAutosaveInstaller {

// What the autosave binding view does each time it is moved into a window (after the default
// handling): with no window nothing; with the name already in place nothing; otherwise the
// window gets the desired name, and a refusal is logged as a warning (category
// "StableWindowAutosave").
void bindAutosaveName(QObject *window, const QString &windowTitle, const QString &desiredAutosaveName);

// The view's state: the name its installer set (empty for a view made from a frame or an archive).
struct AutosaveBindingView {
    QString desiredAutosaveName;

    void movedToWindow(QObject *window, const QString &windowTitle) const
    {
        bindAutosaveName(window, windowTitle, desiredAutosaveName);
    }
};

} // namespace quorvel::StableWindowAutosaveInstaller
