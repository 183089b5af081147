// gif_conversion: converts an animated GIF or WebP to a ProRes 4444 movie, a still one to a PNG.
// Its report goes to the application log; a request for the usage is answered on the terminal,
// before the log (and the device identifier its first line records) exists.
#include "platform/foundation/UsageRequest.h"
#include "shared/media/GifConversionService.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    if (quorvel::UsageRequest::asksOnlyForUsage(argc, argv))
        return quorvel::UsageRequest::printUsage(quorvel::gifConversionUsage());
    QCoreApplication application(argc, argv);
    const int status = quorvel::runGifConversionCommand(QCoreApplication::arguments());
    quorvel::LoggingService::drain();
    return status;
}
