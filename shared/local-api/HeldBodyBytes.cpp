/*
 * Keeps a running total beside each connection's share, so admitting a body needs no walk over the
 * map.
 */
#include "shared/local-api/HeldBodyBytes.h"

namespace quorvel {

bool HeldBodyBytes::hold(const void *connection, qint64 bytes)
{
    qint64 &held = m_holds[connection];
    if (bytes <= held)
        return true;
    // The new figure replaces the old: with a bound of 100 and 90 held, 30 of it here, 40 just
    // fits.
    if (m_held - held + bytes > m_bound)
        return false;
    m_held += bytes - held;
    held = bytes;
    return true;
}

void HeldBodyBytes::release(const void *connection)
{
    const auto found = m_holds.find(connection);
    if (found == m_holds.end())
        return;
    m_held -= found->second;
    m_holds.erase(found);
}

void HeldBodyBytes::clear()
{
    m_holds.clear();
    m_held = 0;
}

QString HeldBodyBytes::refusalMessage()
{
    return QStringLiteral("The server holds as much of other requests' bodies as it may: send the request again once they are answered.");
}

} // namespace quorvel
