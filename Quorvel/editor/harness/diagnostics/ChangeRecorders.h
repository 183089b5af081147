#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

// Counts the change announcements of one object: every emission of its change signal, whatever
// it carries. The subscription lasts until cancel() or the recorder's end.
template <typename Object>
class ObservableObjectChangeRecorder {
public:
    template <typename Signal>
    ObservableObjectChangeRecorder(const Object &object, Signal changeSignal)
    {
        cancellable = QObject::connect(&object, changeSignal, &m_context, [this] { ++count; });
    }
    ~ObservableObjectChangeRecorder() { cancel(); }
    ObservableObjectChangeRecorder(const ObservableObjectChangeRecorder &) = delete;
    ObservableObjectChangeRecorder &operator=(const ObservableObjectChangeRecorder &) = delete;

    void cancel()
    {
        if (cancellable)
            QObject::disconnect(*cancellable);
        cancellable.reset();
    }

    std::optional<QMetaObject::Connection> cancellable;
    qint64 count = 0;

private:
    QObject m_context; // ends the subscription with the recorder
};

// Counts the notifications of one name posted on the in-process notification centre while the
// recorder lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString &name, NotificationCenter &center = NotificationCenter::defaultCenter());
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder &) = delete;
    NotificationRecorder &operator=(const NotificationRecorder &) = delete;

    qint64 count = 0;

private:
    NotificationCenter &m_center;
    NotificationCenter::Token m_token = 0;
};

} // namespace quorvel
