/*
 * Turns a libav status code into text through a zero-filled buffer on the stack.
 */
#include "platform/media/MediaReadError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace quorvel {

QString libavErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace quorvel
