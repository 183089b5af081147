#pragma once

#include "shared/media/MediaError.h"

#include <QSet>
#include <QString>

namespace quorvel {

// HEIC and HEIF photos become PNG files, decoded with libheif. The image's rotation and mirror
// are baked into the pixels, so the PNG (which carries no orientation tag and no EXIF) shows the
// photo upright.
namespace HeicPngConversionService {

const QSet<QString> &supportedExtensions();

class ConversionError : public MediaError {
public:
    enum class Case { unsupportedSourceExtension, decodeFailed, orientationBakeFailed, encodeFailed };

    static ConversionError unsupportedSourceExtension(const QString &path);
    static ConversionError decodeFailed(const QString &path);
    static ConversionError orientationBakeFailed(const QString &path);
    static ConversionError encodeFailed(const QString &path);

    Case errorCase() const { return m_case; }

private:
    ConversionError(Case errorCase, QString description) : MediaError(std::move(description)), m_case(errorCase) {}
    Case m_case;
};

// An existing file at the destination is replaced; a missing destination folder is created
// (its failure is thrown as FileSystemError).
void writePNG(const QString &sourcePath, const QString &destinationPath);
// outputDirectory/<trimmed base name, or a new UUID when blank>.png
QString convertToPNG(const QString &sourcePath, const QString &outputDirectory, const QString &baseName);

} // namespace HeicPngConversionService
} // namespace quorvel
