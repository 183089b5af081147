#pragma once

#include <QString>

#include <unordered_map>

namespace quorvel {

// What the request bodies of a server's open connections hold together, kept within one bound:
// a connection's body takes its bytes as they are announced or arrive and gives them back when
// its connection goes, so a flood of large bodies never exhausts the machine.
class HeldBodyBytes {
public:
    explicit HeldBodyBytes(qint64 bound) : m_bound(bound) {}

    // The connection's body now holds `bytes` (never fewer than before); false when they do not
    // fit beside the others', its earlier hold kept.
    bool hold(const void *connection, qint64 bytes);
    void release(const void *connection);
    void clear();

    // The answer (503) to a body that does not fit.
    static QString refusalMessage();

private:
    qint64 m_bound;
    qint64 m_held = 0;
    std::unordered_map<const void *, qint64> m_holds;
};

} // namespace quorvel
