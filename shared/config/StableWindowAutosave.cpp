#include "shared/config/StableWindowAutosave.h"

#include "platform/foundation/LogSink.h"

#include <QHash>
#include <QPointer>

namespace quorvel::FrameAutosaveNames {

namespace {

struct Owner {
    QPointer<QObject> window;
};

// name -> owning window. A stale entry (window gone) frees its name.
QHash<QString, Owner> &owners()
{
    static QHash<QString, Owner> table;
    return table;
}

void releaseNameOf(const QObject *window)
{
    for (auto it = owners().begin(); it != owners().end();) {
        if (it->window.isNull() || it->window.data() == window)
            it = owners().erase(it);
        else
            ++it;
    }
}

} // namespace

QString name(const QObject *window)
{
    for (auto it = owners().cbegin(); it != owners().cend(); ++it) {
        if (!it->window.isNull() && it->window.data() == window)
            return it.key();
    }
    return {};
}

bool setName(QObject *window, const QString &name)
{
    if (!name.isEmpty()) {
        const auto found = owners().constFind(name);
        if (found != owners().constEnd() && !found->window.isNull() && found->window.data() != window)
            return false;
    }
    releaseNameOf(window);
    if (!name.isEmpty())
        owners().insert(name, Owner{QPointer<QObject>(window)});
    return true;
}

} // namespace quorvel::FrameAutosaveNames

namespace quorvel::StableWindowAutosaveInstaller {

void bindAutosaveName(QObject *window, const QString &windowTitle, const QString &desiredAutosaveName)
{
    if (!window)
        return;
    if (FrameAutosaveNames::name(window) == desiredAutosaveName)
        return;
    if (!FrameAutosaveNames::setName(window, desiredAutosaveName)) {
        LogSink::warning(QStringLiteral("StableWindowAutosave"),
                         QStringLiteral("Failed to set frameAutosaveName='") + desiredAutosaveName
                             + QStringLiteral("' on window '") + windowTitle
                             + QStringLiteral("'. Another window may already own this name."));
    }
}

} // namespace quorvel::StableWindowAutosaveInstaller
