#include "shared/protocol/FCPIntentReply.h"

namespace quorvel {

FCPIntentReply FCPIntentReply::fullView(FCPView view)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.view = std::move(view);
    return reply;
}

FCPIntentReply FCPIntentReply::refusal(QString errorText)
{
    FCPIntentReply reply;
    reply.success = false;
    reply.errorText = std::move(errorText);
    return reply;
}

} // namespace quorvel
