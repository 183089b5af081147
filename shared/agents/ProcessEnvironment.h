#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quorvel {

// The application's environment as it is now, variables set or changed while it runs included.
QMap<QString, QString> liveProcessEnvironment();

// One "name=value" text per entry, for starting child processes.
QStringList environmentAssignments(const QMap<QString, QString> &environment);

// The same variables as a child's whole environment (SpawnOptions::environment).
QProcessEnvironment processEnvironment(const QMap<QString, QString> &environment);

} // namespace quorvel
