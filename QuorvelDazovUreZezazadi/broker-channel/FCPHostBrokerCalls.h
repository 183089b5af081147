#pragma once

#include "QuorvelDazovUreZezazadi/model/FCPClientBrokerClient.h"

#include "shared/protocol/FCPContextRequests.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The host bridge's calls to the background agent: the sensor's report of what the host shows
// and the library binding. Each sends its intent without an access token under the 30 s
// deadline and yields the reply's view patch, when there is one.
namespace quorvel::FCPHostBrokerCalls {

QCoro::Task<std::optional<FCPViewPatch>> sensorReport(std::shared_ptr<const FCPClientBrokerClient> client,
                                                      FCPSensorReport report);
QCoro::Task<std::optional<FCPViewPatch>> discoverOpenLibraries(std::shared_ptr<const FCPClientBrokerClient> client);
QCoro::Task<std::optional<FCPViewPatch>> bindLibrary(std::shared_ptr<const FCPClientBrokerClient> client,
                                                     FCPBindLibraryRequest request);

} // namespace quorvel::FCPHostBrokerCalls
