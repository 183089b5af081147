#pragma once

// What the four framework tools share: finding the Final Cut application, loading its
// frameworks and bringing them up, the typed message senders, reading instance variables and
// collections of Final Cut objects, opening a library document, printing lines and ending the
// process. Every line goes to standard output and is flushed at once, so a reading process sees
// the lines in order even when the tool ends abruptly; nothing goes to standard error.

#include "platform/objc/Foundation.h"

#include <optional>
#include <string>
#include <vector>

using quorvel::objc::Object;

// ---- Application and frameworks ----

// The application folder: FCP_APP_PATH when set and not empty (taken as it is), else the first
// of the two standard locations that is a folder, else the first of them.
std::string FCPAppPath();
// Loads one framework of the application (immediate binding, local scope), or prints
// "dlopen %@ failed: %@" and ends the process with 10 through the normal exit path.
void LoadFramework(const char *name);
// The framework list in its order; the render tool's list leaves out "Interchange".
void LoadFCPFrameworks(bool withInterchange = true);
void RegisterValueTransformers();
void FinishFlexoInit();
bool ScanBundledFxPlugHostBundles();
void InstallEffectRegistryShim();
// The start-up of the tools that open libraries: the framework list, the value transformers,
// Flexo's initialisation and the scan of the application's own FxPlug filters (or, when
// skipScanLine is given, that line instead of the scan). 0, or 11 after "required bundled FxPlug
// scan failed".
int BringUpFinalCut(const char *skipScanLine = nullptr);

// ---- Files ----

// The whole file through the bounded reader (a regular file only, opened without blocking, of any
// size the machine's memory holds): a named pipe or a device given as a file fails at once
// instead of hanging the tool. Nothing, with the reader's one-line text in *error, when it cannot
// be read; *tooLarge says whether it was refused for its size alone.
std::optional<std::string> ReadWholeFile(const std::string &path, std::string *error, bool *tooLarge = nullptr);

// ---- Output and exit ----

// One line from a printf format in which "%@" takes an object (its description, "(null)" for
// none); "%s" takes a C string.
void Print(const char *format, ...);
// Removes the transient library copy, flushes both streams and ends at once with the status,
// without exit-time handlers.
[[noreturn]] void ExitAfterValidatedStatus(int status);
// The staging folder that is removed at exit, or "" (one per process), and its removal.
extern std::string gFCPProbeTransientCopyRoot;
void FCPProbeCleanupTransientCopy();

// An object for "%@" of a text, and "YES"/"NO".
Object *Text(const std::string &text);
Object *YesNo(bool value);
// The class name of an object as an object for "%@" ("nil" for none).
Object *ClassName(const Object *object);

// ---- Typed message senders (the caller asks respondsToSelector first) ----

Object *ClassNamed(const char *name);
bool Responds(const Object *receiver, const char *selector);
void MsgVoid(Object *receiver, const char *selector);
void MsgVoid1(Object *receiver, const char *selector, Object *argument);
void MsgVoidBool(Object *receiver, const char *selector, bool argument);
Object *MsgId(Object *receiver, const char *selector);
Object *MsgId1(Object *receiver, const char *selector, Object *argument);
unsigned long MsgUnsignedInteger(Object *receiver, const char *selector);
long MsgInteger(Object *receiver, const char *selector);
bool MsgBool(Object *receiver, const char *selector);
bool MsgBool1(Object *receiver, const char *selector, Object *argument);
double MsgDouble(Object *receiver, const char *selector);
// "new…Data…:withOptions:taskDelegate:error:" and importer creation: three objects and an error.
Object *MsgFFXMLNewData(Object *receiver, const char *selector, Object *a, Object *b, Object *c, Object **error);
// [[Class alloc] init…] with no argument.
Object *AllocInit(const char *className, const char *initializer);

// ---- Objects, collections and files ----

Object *ObjectIvarNamed(Object *object, const char *name);
// Stores into the object variable of that exact name (superclasses included); false when none.
bool SetObjectIvar(Object *object, const char *name, Object *value);
Object *DisplayName(Object *object);
std::string DisplayNameText(Object *object);
// Opens a library document; prints "document=%@ error=%@"; sets *library to the document's
// library when there is a document.
Object *OpenLibraryDocument(const std::string &path, Object **library);
bool EnsureParentDirectory(const std::string &path);
// What is at a path, for "%@": its size, permission bits and modification time as the file
// manager names them ("{NSFileSize = …; NSFilePosixPermissions = …; NSFileModificationDate = …}"),
// or none when nothing is there.
Object *FileAttributes(const std::string &path);
unsigned long ObjectCollectionCount(Object *object);
Object *FirstObject(Object *collection);
void AddUniqueObject(quorvel::objc::Array *array, Object *object);
void AddObjectsFromCollection(quorvel::objc::Array *array, Object *collection);
void AddObjectsFromSelector(Object *receiver, const char *selector, quorvel::objc::Array *array);
// The members of a collection that answers count and objectAtIndex: (or is an array).
std::vector<Object *> Members(Object *collection);

// ---- Processes ----

// Whether a process of that id is alive (also one of another user).
bool ProcessIsAlive(long pid);
// The folder that holds scratch copies and work folders: the private per-user temporary root;
// "" when it cannot be made or is not this user's alone, with why in `failure` when given.
std::string ProbeTemporaryDirectory(std::string *failure = nullptr);
