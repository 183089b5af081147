#pragma once

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "shared/agents/AgentEvent.h"

#include <QList>
#include <QString>

#include <mutex>

namespace quorvel {

// A list that callbacks on any thread append to, read back as one copy; the list changes only
// under its lock, and a reader takes the same lock.
template <typename T>
class LockedList {
public:
    void append(T value)
    {
        const std::lock_guard guard(m_lock);
        m_values.append(std::move(value));
    }
    QList<T> snapshot() const
    {
        const std::lock_guard guard(m_lock);
        return m_values;
    }
    qsizetype size() const
    {
        const std::lock_guard guard(m_lock);
        return m_values.size();
    }

private:
    mutable std::mutex m_lock;
    QList<T> m_values;
};

// The agent events a stream or callback delivered, in delivery order.
class EventCollector {
public:
    void append(AgentEvent event) { m_events.append(std::move(event)); }
    QList<AgentEvent> events() const { return m_events.snapshot(); }

private:
    LockedList<AgentEvent> m_events;
};

// Texts a callback delivered, in delivery order.
class StringCollector {
public:
    void append(QString value) { m_values.append(std::move(value)); }
    QStringList values() const { return m_values.snapshot(); }

private:
    LockedList<QString> m_values;
};

namespace CurrentYAMLStateSerializerServiceTests {

// Sits in front of the serializer's real writer: every YAML document the service hands to its
// writer is recorded, in order, before the writer runs (so refused writes are recorded too).
class WriteRecorder {
public:
    CurrentYAMLStateSerializerService::Writer writer();
    QStringList writtenYAMLs() const { return m_writtenYAMLs.snapshot(); }

private:
    LockedList<QString> m_writtenYAMLs;
};

} // namespace CurrentYAMLStateSerializerServiceTests

namespace DeliveryContractTests {

// Integers in the order they arrived, from any thread: all access is serialised by its lock.
class OrderRecorder {
public:
    void record(int value) { m_values.append(value); }
    QList<int> values() const { return m_values.snapshot(); }

private:
    LockedList<int> m_values;
};

} // namespace DeliveryContractTests

} // namespace quorvel
