/*
 * Closes the held descriptor before storing another; a self-move changes nothing.
 */
#include "platform/foundation/UniqueFd.h"

#include <unistd.h>

namespace quorvel {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace quorvel
