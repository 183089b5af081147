#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace quorvel {
class XpcConnection;
}

namespace quorvel::bench {

// One health call on a resumed connection whose remote interface is the broker's health
// protocol, waited for at most `timeout`. True when a reply came back.
bool callHealth(XpcConnection &connection, std::chrono::milliseconds timeout);

// A fresh connection to the service, one health call, and the connection closed again.
bool serviceAnswersHealth(const QString &machServiceName, std::chrono::milliseconds timeout);

} // namespace quorvel::bench
