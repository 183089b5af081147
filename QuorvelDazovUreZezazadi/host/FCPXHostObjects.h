#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// Final Cut's workflow-extension host interface as the panel's host reader builds it: the
// host, its timeline and the model objects (sequence, project, event, library), each with the
// published properties the host reads use and what the object runtime would let an inspection
// see (accessors it answers, instance variables along its class chain).
struct FCPXObject {
    enum class Kind { other, host, timeline, sequence, project, event, library };

    // One class of the object's chain, most derived first, with the object variables it declares.
    struct ClassLevel {
        QString className;
        QHash<QString, std::shared_ptr<FCPXObject>> objectIvars;
    };

    Kind kind = Kind::other;
    QString name;
    QString uid;
    QString url;                            // library: the bundle's path
    std::optional<double> durationSeconds;  // sequence
    std::shared_ptr<FCPXObject> container;

    // Host.
    QString versionString;
    QString bundleIdentifier;
    // Timeline: the published active sequence, the playhead (absent: invalid) and the range.
    std::shared_ptr<FCPXObject> activeSequence;
    std::optional<double> playheadSeconds;
    std::optional<double> rangeStartSeconds;
    std::optional<double> rangeDurationSeconds;

    // Inspection: accessors it answers (a null result is an answer without an object) and its
    // class chain.
    QHash<QString, std::shared_ptr<FCPXObject>> accessors;
    QList<ClassLevel> classChain;

    bool respondsTo(const QString &accessor) const { return accessors.contains(accessor); }
    std::shared_ptr<FCPXObject> callAccessor(const QString &accessor) const { return accessors.value(accessor); }
    // The first object of `wanted` held by a variable of that name, walking up the class chain.
    std::shared_ptr<FCPXObject> ivarObject(const QString &ivar, Kind wanted) const;
};

using FCPXObjectRef = std::shared_ptr<FCPXObject>;

} // namespace quorvel
