#pragma once

#include <QString>

#include <memory>
#include <optional>

struct heif_context;
struct heif_image_handle;

namespace quorvel {

// The primary image of a HEIC/HEIF file opened with libheif; the handle lives as long as this.
class HeifPrimaryImage {
public:
    // Nothing when the file cannot be read as HEIF or has no primary image.
    static std::optional<HeifPrimaryImage> open(const QString &path);

    heif_image_handle *handle() const { return m_handle.get(); }

private:
    struct ContextDeleter {
        void operator()(heif_context *context) const;
    };
    struct HandleDeleter {
        void operator()(heif_image_handle *handle) const;
    };

    std::shared_ptr<heif_context> m_context;
    std::shared_ptr<heif_image_handle> m_handle;
};

} // namespace quorvel
