#pragma once

#include <QObject>

namespace quorvel {

// Whether the chat's agent backend is being swapped, for the settings screen to show; one
// instance for the whole application. The chat store itself neither reads nor writes it.
class ChatBackendSwapState : public QObject {
    Q_OBJECT

public:
    static ChatBackendSwapState &shared();

    bool isSwapping() const { return m_isSwapping; }
    void setSwapping(bool swapping);
    int inFlightCount() const { return m_inFlightCount; }
    void setInFlightCount(int count) { m_inFlightCount = count; }

signals:
    void isSwappingChanged();

private:
    bool m_isSwapping = false;
    int m_inFlightCount = 0;
};

} // namespace quorvel
