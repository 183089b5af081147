#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel {

// What the host calls on its timeline observer, from a thread of its own choosing.
class FCPXTimelineObserver {
public:
    virtual ~FCPXTimelineObserver() = default;
    virtual void activeSequenceChanged() = 0;
    virtual void playheadTimeChanged() = 0;
    virtual void sequenceTimeRangeChanged() = 0;
};

// The observers a timeline holds (addTimelineObserver:, removeTimelineObserver:), weakly, as
// the host does. The host calls them from its own threads, so the list guards itself.
class FCPXTimelineObservers {
public:
    void add(const std::shared_ptr<FCPXTimelineObserver> &observer);
    void remove(const FCPXTimelineObserver *observer);
    // The observers still alive, for the host to call outside the list's lock.
    std::vector<std::shared_ptr<FCPXTimelineObserver>> current() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<FCPXTimelineObserver>> m_observers;
};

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

    // Host: its identity and its published timeline (absent: none).
    QString versionString;
    QString bundleIdentifier;
    std::shared_ptr<FCPXObject> timeline;
    // Timeline: the published active sequence, the playhead (absent: invalid) and the range.
    std::shared_ptr<FCPXObject> activeSequence;
    std::optional<double> playheadSeconds;
    std::optional<double> rangeStartSeconds;
    std::optional<double> rangeDurationSeconds;
    std::shared_ptr<FCPXTimelineObservers> observers = std::make_shared<FCPXTimelineObservers>();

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
