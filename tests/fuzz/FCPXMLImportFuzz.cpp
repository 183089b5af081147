// The editor's FCPXML import as a file from elsewhere drives it: any bytes read as a document,
// its resources, the chosen project and its story. The attribute cap is judged on the bytes and
// on libxml2's own reading of the document type before the whole document is parsed, so every
// input also passes through that check, in whatever encoding or spelling it declares.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"
#include "platform/foundation/XmlDocument.h"

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        checkXmlAttributeCounts(bytes, 64);
    } catch (const XmlError &) {
    }
    try {
        FCPXMLImportModel::read(bytes, std::nullopt);
    } catch (const FCPXMLImportError &) {
    }
    return 0;
}
