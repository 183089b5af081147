#pragma once

#include <QString>

#include <chrono>

namespace quorvel::bench {

// A fresh connection to the service, one health call waited for at most `timeout` on this
// thread, and the connection closed again. True when a reply came back.
bool serviceAnswersHealth(const QString &machServiceName, std::chrono::milliseconds timeout);

} // namespace quorvel::bench
