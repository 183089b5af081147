// gif_conversion: converts an animated GIF or WebP to a ProRes 4444 movie, a still one to a PNG.
// Its report goes to the application log.
#include "shared/media/GifConversionService.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int status = quorvel::runGifConversionCommand(QCoreApplication::arguments());
    quorvel::LoggingService::drain();
    return status;
}
