// ProjectImportProbeDelegate: the importer's task delegate. It turns every progress call into a
// line, never reports a cancellation, hands the importer the library and target the tool chose,
// accepts a colour-processing-mode conversion and declines downloading offline content. The
// importer finds it by class and selector names: the tool exports these symbols.

#include "probes/ProbeRuntime.h"

using namespace quorvel::objc;

namespace {

// State behind one delegate object. The three references start unset and are filled through the
// setters at the end of the file, which RunImporter sends before it hands the delegate to the
// importer.
struct ImportDelegate final : Object {
    using Object::Object;
    Ref<Object> library;
    Ref<Object> target;
    Ref<Object> options;
};

// Given to the class registration below, so that allocating the class yields an ImportDelegate
// with room for the three references.
Object *allocateDelegate(const ClassInfo *cls) { return new ImportDelegate(cls); }
// Unchecked cast. It holds because objects of this class come from allocateDelegate; self must
// never be some other kind of object.
ImportDelegate *delegate(Object *self) { return static_cast<ImportDelegate *>(self); }

} // namespace

QUORVEL_OBJC_CLASS(ProjectImportProbeDelegate, "NSObject", allocateDelegate, nullptr, 0);

// Sets nothing up, so library, target and options remain unset until their setters are called.
QUORVEL_OBJC_METHOD(Object *, ProjectImportProbeDelegate, init) { return self; }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, showProgressWindow) { Print("delegate.showProgressWindow"); }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, hideProgressWindow) { Print("delegate.hideProgressWindow"); }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressValue_, double value) { Print("delegate.setProgressValue %.3f", value); }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressMaxValue_, double value)
{
    Print("delegate.setProgressMaxValue %.3f", value);
}
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressMessage_, Object *message) { Print("delegate.setProgressMessage %@", message); }
// The message arrives here as a number, not as text. The cast matches the argument to %ld.
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressMessage_messageInfo_, long long message, Object *info)
{
    Print("delegate.setProgressMessage %ld messageInfo=%@", static_cast<long>(message), info);
}
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressTitle_, Object *title) { Print("delegate.setProgressTitle %@", title); }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setProgressIndeterminate_, bool value)
{
    Print("delegate.setProgressIndeterminate %@", YesNo(value));
}
// Both spellings of the question answer no, so an import runs until the importer itself ends it.
QUORVEL_OBJC_METHOD(bool, ProjectImportProbeDelegate, userCancelled) { return false; }
QUORVEL_OBJC_METHOD(bool, ProjectImportProbeDelegate, isCancelled) { return false; }
// Writes the stored choice into the options object the importer passes in, not into the stored
// options. It returns true even when nothing was stored or a setter is missing, and leaves the
// error argument untouched.
QUORVEL_OBJC_METHOD(bool, ProjectImportProbeDelegate, chooseLibraryForImport_error_, Object *options, Object **)
{
    Print("delegate.chooseLibraryForImport options=%@", options);
    ImportDelegate *d = delegate(self);
    if (d->library && Responds(options, "setLibrary:"))
        MsgVoid1(options, "setLibrary:", d->library.get());
    // Without a target the library itself becomes the target. With library L and no target, both
    // setters receive L; with event E as target they receive L and E.
    Object *target = d->target ? d->target.get() : d->library.get();
    if (target && Responds(options, "setTarget:"))
        MsgVoid1(options, "setTarget:", target);
    return true;
}
// Agrees to whatever pair of modes is passed; the printed line is the record of which conversion
// was accepted.
QUORVEL_OBJC_METHOD(bool, ProjectImportProbeDelegate, showLibraryColorProcessingModeConfirmationAlert_libraryMode_importingMode_error_,
                    Object *, int libraryMode, int importingMode, Object **)
{
    Print("delegate.showLibraryColorProcessingModeConfirmationAlert libraryMode=%d importingMode=%d", libraryMode, importingMode);
    return true;
}
// The answer no keeps the import from waiting for a download; the line in the output shows that
// the importer asked.
QUORVEL_OBJC_METHOD(bool, ProjectImportProbeDelegate, showDownloadOfflineContentConfirmationAlert_, Object **)
{
    Print("delegate.showDownloadOfflineContentConfirmationAlert");
    return false;
}
// The getters hand out the stored pointers and give null while nothing has been set.
QUORVEL_OBJC_METHOD(Object *, ProjectImportProbeDelegate, library) { return delegate(self)->library.get(); }
QUORVEL_OBJC_METHOD(Object *, ProjectImportProbeDelegate, target) { return delegate(self)->target.get(); }
QUORVEL_OBJC_METHOD(Object *, ProjectImportProbeDelegate, options) { return delegate(self)->options.get(); }
// The setters replace what was stored before, and a null value clears it, which makes
// chooseLibraryForImport skip that part or fall back on the library.
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setLibrary_, Object *value) { delegate(self)->library = value; }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setTarget_, Object *value) { delegate(self)->target = value; }
QUORVEL_OBJC_METHOD(void, ProjectImportProbeDelegate, setOptions_, Object *value) { delegate(self)->options = value; }
