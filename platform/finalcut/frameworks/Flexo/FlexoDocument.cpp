// FFLibraryDocument: opens a library bundle (or an FCPXML bundle ".fcpxmld" as a scratch library
// held in memory) and saves it.

#include "FlexoObjects.h"

#include "platform/finalcut/FcpxmlImport.h"
#include "platform/finalcut/FinalCutError.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

using namespace quorvel;
using namespace quorvel::flexo;

namespace {

// The allocator below makes this type for each FFLibraryDocument, which is what lets document()
// cast without a check. A null handle means that no library has been opened.
class LibraryDocument final : public Object {
public:
    using Object::Object;
    std::shared_ptr<LibraryHandle> handle;
    bool inMemory = false;
};

Object *allocateDocument(const ClassInfo *cls) { return new LibraryDocument(cls); }

LibraryDocument *document(Object *self) { return static_cast<LibraryDocument *>(self); }

// The error argument may be null when the caller wants no details; the return value still tells of
// the failure.
void setError(Object **error, const QString &text)
{
    if (error)
        *error = objc::Error::make("FFLibraryDocumentErrorDomain", 1, utf8(text));
}

// An FCPXML bundle's document merged into an empty library that is never written.
std::shared_ptr<FinalCutLibrary> openFcpxmlBundle(const QString &path)
{
    const QString document = path + QStringLiteral("/Info.fcpxml");
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(document, 256 * BoundedFile::mebibyte);
    } catch (const FileSystemError &error) {
        // Only a missing Info.fcpxml counts as a library that is not there; other read failures
        // are reported as an invalid document.
        if (error.errorNumber() == ENOENT)
            throw FinalCutError(FinalCutError::Kind::libraryNotFound, document);
        throw FinalCutError(FinalCutError::Kind::invalidDocument, error.description());
    }
    auto library = std::make_shared<FinalCutLibrary>(FinalCutLibrary::create(path));
    const FcpxmlImportReport report = FcpxmlImport::merge(*library, bytes, nullptr);
    // The merge lists its problems in the report, so they are joined into one message and thrown
    // here, before a partly filled library can reach the document.
    if (!report.succeeded())
        throw FinalCutError(FinalCutError::Kind::invalidDocument, report.errors.join(QLatin1Char(' ')));
    return library;
}

} // namespace

QUORVEL_OBJC_CLASS(FFLibraryDocument, "NSObject", allocateDocument, nullptr, 0);

QUORVEL_OBJC_METHOD(Object *, FFLibraryDocument, initWithURL_error_, Object *url, Object **error)
{
    // A null pointer and an object of another class both give null here, so one test covers them.
    auto *location = dynamic_cast<objc::URL *>(url);
    if (!location) {
        setError(error, QStringLiteral("No library URL."));
        return nullptr;
    }
    const QString path = QString::fromStdString(location->path());
    try {
        auto handle = std::make_shared<LibraryHandle>();
        if (path.endsWith(QLatin1String(".fcpxmld"))) {
            handle->library = openFcpxmlBundle(path);
            document(self)->inMemory = true;
        } else {
            handle->library = std::make_shared<FinalCutLibrary>(FinalCutLibrary::open(path));
        }
        // Set last, once the library has opened. After a failure the document has no handle, so
        // library gives null and saving is refused.
        document(self)->handle = handle;
        return self;
    } catch (const FinalCutError &failure) {
        setError(error, failure.description());
        return nullptr;
    }
}

// Each call makes a new view onto the same handle; two of them still compare equal because they
// share the library element.
QUORVEL_OBJC_METHOD(Object *, FFLibraryDocument, library)
{
    return document(self)->handle ? makeLibrary(document(self)->handle) : nullptr;
}

QUORVEL_OBJC_METHOD(Object *, FFLibraryDocument, fileType)
{
    return objc::String::make("com.apple.flexo.library");
}

// Writes nothing and only tells whether a library is open.
QUORVEL_OBJC_METHOD(bool, FFLibraryDocument, flushStorage_, Object **)
{
    return document(self)->handle != nullptr;
}

QUORVEL_OBJC_METHOD(bool, FFLibraryDocument, writeSafelyToURL_ofType_forSaveOperation_error_, Object *url, Object *,
                    unsigned long, Object **error)
{
    LibraryDocument *doc = document(self);
    if (!doc->handle || doc->inMemory) {
        setError(error, QStringLiteral("The document cannot be saved."));
        return false;
    }
    auto *location = dynamic_cast<objc::URL *>(url);
    // Both paths are made absolute first, so a relative spelling of the bundle's path is accepted.
    // Symbolic links are not resolved: a link to the bundle counts as another place.
    if (!location || QFileInfo(QString::fromStdString(location->path())).absoluteFilePath()
                         != QFileInfo(doc->handle->library->path()).absoluteFilePath()) {
        setError(error, QStringLiteral("A library is saved only in its own bundle."));
        return false;
    }
    try {
        doc->handle->library->save();
        // Cleared only after save() has returned, so a failed save leaves the flag as it was.
        doc->handle->dirty = false;
        return true;
    } catch (const FinalCutError &failure) {
        setError(error, failure.description());
        return false;
    }
}
