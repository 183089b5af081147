#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include <QString>

#include <optional>

namespace quorvel {

class EditorStore;

// The timeline's toast request: the message the editor page shows over the timeline, and the
// texts and durations (in seconds) of the timeline's own toasts. Owned by the store; every write
// is announced through the store's observed fields as "timelineToastRequest".
class TimelineToasts {
public:
    static inline const QString syncingMessage = QStringLiteral("Timeline is syncing - try again in a moment.");
    static constexpr double syncingDuration = 2.5;
    static inline const QString synchronizedMessage = QStringLiteral("Timeline synchronized");
    static constexpr double synchronizedDuration = 1.0;

    explicit TimelineToasts(EditorStore &store) : m_store(store) {}

    const std::optional<TimelineToastRequest> &request() const { return m_request; }
    // A new request each time, also for the text shown now. The screen that shows it for
    // `autoHideAfter` takes it (clear()); until then it stays.
    void show(const QString &message, double autoHideAfter);
    // Takes a shown toast away at once.
    void clear();

private:
    void announce();

    EditorStore &m_store;
    std::optional<TimelineToastRequest> m_request;
};

} // namespace quorvel
