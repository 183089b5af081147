/*
 * Opens a HEIF file through libheif and keeps the context and the primary image handle in shared
 * pointers whose deleters call the matching libheif release functions.
 */
#include "shared/media/HeifPrimaryImage.h"

#include <QFile>

#include <libheif/heif.h>

namespace quorvel {

void HeifPrimaryImage::ContextDeleter::operator()(heif_context *context) const
{
    heif_context_free(context);
}

void HeifPrimaryImage::HandleDeleter::operator()(heif_image_handle *handle) const
{
    heif_image_handle_release(handle);
}

std::optional<HeifPrimaryImage> HeifPrimaryImage::open(const QString &path)
{
    HeifPrimaryImage image;
    image.m_context = std::shared_ptr<heif_context>(heif_context_alloc(), ContextDeleter());
    if (!image.m_context ||
        heif_context_read_from_file(image.m_context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(image.m_context.get(), &handle).code != heif_error_Ok || !handle)
        return std::nullopt;
    // Wrapped only once it is known to be non-null, because a shared_ptr made with a custom
    // deleter runs that deleter even on a null pointer.
    image.m_handle = std::shared_ptr<heif_image_handle>(handle, HandleDeleter());
    return image;
}

} // namespace quorvel
