#pragma once

// Thumbs and written reports about assistant messages, sent to the hosted backend.

#include "platform/foundation/StringEnum.h"

namespace quorvel {

class QuorvelFCPFeedbackClient {
public:
    // The direction of a thumb on a transcript message.
    enum class Sentiment { up, down };
    // The category of a written report.
    enum class ReportCategory { general, bug };
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPFeedbackClient::Sentiment> {
    using E = quorvel::QuorvelFCPFeedbackClient::Sentiment;
    static constexpr const char *typeName = "Sentiment";
    static constexpr std::pair<E, const char *> cases[] = {{E::up, "up"}, {E::down, "down"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPFeedbackClient::ReportCategory> {
    using E = quorvel::QuorvelFCPFeedbackClient::ReportCategory;
    static constexpr const char *typeName = "ReportCategory";
    static constexpr std::pair<E, const char *> cases[] = {{E::general, "general"}, {E::bug, "bug"}};
};
