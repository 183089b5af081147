/*
 * Makes working copies of a library under a per-process temporary folder, either with the media
 * folders left empty or as a copy-on-write clone, and puts the given library's URL back into a
 * document exported from a copy. Staging runs in a fixed order: sweep leftovers, make and lock the
 * run folder, copy the tree, then record the folder for removal at exit. The run lock joins the
 * first two steps, since the sweep tests the same file that the folder maker locks. Both recursive
 * copiers stop at the first failure and report it through an out parameter, leaving in place what
 * they had already made.
 */
#include "probes/ProbeCopies.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "probes/ProbeRuntime.h"

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

const char *RunLockName = ".probe-run.lock";

// Gives the text after the last slash once trailing slashes are cut: "/a/b.lib//" gives "b.lib". A
// path without a slash comes back whole, because npos + 1 wraps to 0, and "/" gives "" because the
// loop keeps its one character.
std::string lastComponent(const std::string &path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// Lists the entry names in the order the system gives them, hidden ones included. An empty list
// alone does not tell an empty folder from an unreadable one; `ok` does.
std::vector<std::string> listFolder(const std::string &folder, bool *ok)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    *ok = dir != nullptr;
    if (!dir)
        return names;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Whether a run still works in the folder: its process lives, or its run lock is held. A folder
// named with this process's own id was left by an earlier process that had the id, unless this
// run made it and holds its lock.
bool folderBelongsToLiveRun(const std::string &folder, const std::string &name, const std::string &prefix)
{
    // The caller has already checked that the name starts with prefix and dash, so the substr
    // stays in range. With prefix "probe", "probe-4321" leaves "4321".
    const std::string pidText = name.substr(prefix.size() + 1);
    char *end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    // Text that is not wholly a number, such as "old-12", fails the end check and leaves the
    // answer to the lock. An empty text parses as 0, which ProcessIsAlive rejects.
    if (end && *end == '\0' && pid != ::getpid() && ProcessIsAlive(pid))
        return true;
    const int fd = ::open((folder + "/" + RunLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock belongs to the open file, not to the process, so this second open also meets a lock
    // that this very process holds through another descriptor. If the lock is free, the test takes
    // it for a moment and the close gives it back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::string errorText(int number) { return std::strerror(number); }

bool copyRegularFile(const std::string &source, const std::string &destination, bool clone, int *failure)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *failure = errno;
        return false;
    }
    struct stat info{};
    ::fstat(in, &info);
    // O_EXCL refuses a destination that already exists, so nothing is overwritten. The permission
    // bits come from the source, less whatever the umask takes away.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        *failure = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    if (clone) {
        // Shares the source's data blocks with the new file instead of copying bytes. Both files
        // must lie on one file system that supports this; otherwise the call fails and the new
        // file stays behind empty.
        ok = ::ioctl(out, FICLONE, in) == 0;
        if (!ok)
            *failure = errno;
    }
    ::close(in);
    ::close(out);
    return ok;
}

// Clones every regular file of a tree; links are made again with the same target text.
bool cloneTree(const std::string &source, const std::string &destination, int *failure)
{
    struct stat info{};
    // lstat looks at a link itself, so a link to a folder is remade as a link and the walk never
    // leaves the tree through it.
    if (::lstat(source.c_str(), &info) != 0) {
        *failure = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(destination.c_str(), info.st_mode & 07777) != 0) {
            *failure = errno;
            return false;
        }
        bool ok = false;
        for (const std::string &name : listFolder(source, &ok))
            if (!cloneTree(source + "/" + name, destination + "/" + name, failure))
                return false;
        // A folder that could not be opened gives no names, so the loop makes no call in between
        // and errno still holds opendir's reason.
        return ok || (*failure = errno, false);
    }
    if (S_ISLNK(info.st_mode)) {
        // For a link, st_size is the length of its target. readlink adds no terminator, so the
        // target is cut to the returned length: "../a" has size 4, gets 5 bytes, and 4 are kept.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0 || ::symlink(target.substr(0, static_cast<std::size_t>(length)).c_str(), destination.c_str()) != 0) {
            *failure = errno;
            return false;
        }
        return true;
    }
    // Sockets, pipes and devices cannot be cloned. Failing here makes FCPProbeCloneLibrary turn to
    // its deep copy.
    if (!S_ISREG(info.st_mode)) {
        *failure = EINVAL;
        return false;
    }
    return copyRegularFile(source, destination, true, failure);
}

} // namespace

std::set<std::string> FCPProbeMediaDirectoryNames()
{
    return {"Original Media", "Transcoded Media", "Optimized Media", "Proxy Media", "High Quality Media",
            "Render Files", "Analysis Files", "Thumbnail Media"};
}

std::set<std::string> FCPProbeSkipLeafNames() { return {".lock"}; }

std::string FCPProbeMakeRunFolder(const std::string &prefix, std::string *failure)
{
    std::string reason;
    const std::string root = ProbeTemporaryDirectory(&reason);
    const std::string folder = root + "/" + prefix + "-" + std::to_string(::getpid());
    std::error_code made;
    // An existing folder is no error for create_directories, so a second call with the same prefix
    // in one process gets the same folder.
    if (!root.empty())
        std::filesystem::create_directories(folder, made);
    if (root.empty() || made) {
        const std::string error = root.empty() ? "no private temporary folder: " + reason : made.message();
        if (failure)
            *failure = error;
        else
            Print("mkdir failed error=%@", Text(error));
        return {};
    }
    // Held until the process ends: the descriptor is never closed.
    const int lock = ::open((folder + "/" + RunLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The system drops the lock when the process ends, even by a crash, so a dead run needs no
    // cleanup of its own to become sweepable. The result is not checked: the folder is returned
    // with or without the lock.
    if (lock >= 0)
        ::flock(lock, LOCK_EX | LOCK_NB);
    return folder;
}

void FCPProbeSweepStaleCopies(const std::string &prefix)
{
    const std::string root = ProbeTemporaryDirectory();
    bool ok = false;
    // With no temporary root the path is empty, opendir fails, and the sweep ends without touching
    // anything.
    for (const std::string &name : listFolder(root, &ok)) {
        // rfind with position 0 is a starts-with test. The dash is part of it, so prefix "probe"
        // does not take "probes-12".
        if (name.rfind(prefix + "-", 0) != 0)
            continue;
        const std::string path = root + "/" + name;
        if (folderBelongsToLiveRun(path, name, prefix))
            continue;
        // Caught per folder, so one that cannot be removed costs a warning and the sweep goes on
        // to the next.
        try {
            quorvel::FileOps::removeItem(QString::fromStdString(path), true);
            Print("swept stale probe copy %@", Text(path));
        } catch (const quorvel::FileSystemError &error) {
            Print("WARNING: failed to sweep stale copy %@ error=%@", Text(path), Text(error.description().toStdString()));
        }
    }
}

// Walks the source depth first and returns false at the first failure, with the path and reason in
// `error`, which must not be null. Names are compared at every level, the top one included, and
// match only as a whole last component.
bool FCPProbeCopyTreeSansMedia(const std::string &source, const std::string &destination,
                               const std::set<std::string> &mediaNames, const std::set<std::string> &skipNames,
                               std::string *error)
{
    struct stat info{};
    if (::lstat(source.c_str(), &info) != 0) {
        *error = source + ": " + errorText(errno);
        return false;
    }
    const std::string name = lastComponent(source);
    if (S_ISDIR(info.st_mode)) {
        std::error_code made;
        std::filesystem::create_directories(destination, made);
        if (made) {
            *error = destination + ": " + made.message();
            return false;
        }
        // Tested after the folder is made, so a media folder appears in the copy, but empty.
        // Moving the test up would drop the folder itself.
        if (mediaNames.count(name))
            return true;
        bool ok = false;
        const auto names = listFolder(source, &ok);
        if (!ok) {
            *error = source + ": " + errorText(errno);
            return false;
        }
        for (const std::string &entry : names)
            if (!FCPProbeCopyTreeSansMedia(source + "/" + entry, destination + "/" + entry, mediaNames, skipNames, error))
                return false;
        return true;
    }
    // Reached only for things that are not folders, so a folder with a skipped name is still
    // copied. A skip counts as success.
    if (skipNames.count(name)) {
        Print("skipping transient leaf %@ (not copied into media-free staging bundle)", Text(source));
        return true;
    }
    try {
        quorvel::FileOps::copyItem(QString::fromStdString(source), QString::fromStdString(destination));
        return true;
    } catch (const quorvel::FileSystemError &failure) {
        *error = failure.description().toStdString();
        return false;
    }
}

std::string FCPProbeStageLibrarySansMedia(const std::string &libraryPath, const std::string &prefix, bool removeAtExit)
{
    // Must come before the run folder is made. A leftover carrying this process's own id has no
    // held lock yet and is removed here; once the new folder is locked, the sweep would pass over
    // it.
    FCPProbeSweepStaleCopies(prefix);
    const std::string folder = FCPProbeMakeRunFolder(prefix);
    if (folder.empty())
        return {};
    const std::string staged = folder + "/" + lastComponent(libraryPath);
    std::string error;
    if (!FCPProbeCopyTreeSansMedia(libraryPath, staged, FCPProbeMediaDirectoryNames(), FCPProbeSkipLeafNames(), &error)) {
        Print("media-free copy failed error=%@", Text(error));
        return {};
    }
    // Records the run folder rather than the staged library, so the lock file goes with it when
    // FCPProbeCleanupTransientCopy runs.
    if (removeAtExit)
        gFCPProbeTransientCopyRoot = folder;
    return staged;
}

std::string CopyLibrary(const std::string &libraryPath)
{
    return FCPProbeStageLibrarySansMedia(libraryPath, "project-export-probe", true);
}

std::string FCPProbeLibraryCloneName(const std::string &libraryPath)
{
    const std::string name = lastComponent(libraryPath);
    if (name.empty() || name == "." || name == "..") {
        Print("library path names no library: %@", Text(libraryPath));
        return {};
    }
    return name;
}

bool FCPProbeCloneLibrary(const std::string &source, const std::string &destination)
{
    int failure = 0;
    if (cloneTree(source, destination, &failure))
        return true;
    Print("clonefile failed errno=%d (%s); falling back to deep copy", failure, std::strerror(failure));
    try {
        // A clone that failed midway leaves part of a tree, which must go before the deep copy. A
        // destination that existed beforehand makes the clone fail at mkdir and is replaced here
        // as well.
        quorvel::FileOps::removeItem(QString::fromStdString(destination), true);
        quorvel::FileOps::copyItem(QString::fromStdString(source), QString::fromStdString(destination));
        return true;
    } catch (const quorvel::FileSystemError &error) {
        Print("fallback copy failed error=%@", Text(error.description().toStdString()));
        return false;
    }
}

std::string XMLEscapedAttributeValue(const std::string &value)
{
    std::string text = value;
    // The ampersand must come first, because the other replacements bring in ampersands of their
    // own. "a<b" becomes "a&lt;b"; with the ampersand last it would end as "a&amp;lt;b".
    // Apostrophes stay as they are, so the result fits attributes in double quotes.
    const std::pair<std::string, std::string> replacements[] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}};
    for (const auto &[from, to] : replacements) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
            } else {
                out += text[i++];
            }
        }
        text = out;
    }
    return text;
}

int RewriteCopiedLibraryURLsIfNeeded(const std::string &outputPath, const std::string &openedLibraryPath,
                                     const std::string &givenLibraryPath, std::string *bytes)
{
    std::string readError;
    bool tooLarge = false;
    *bytes = ReadWholeFile(outputPath, &readError, &tooLarge).value_or(std::string());
    if (bytes->empty()) {
        // An unreadable or empty document is reported by the caller as one without bytes. Only
        // a document larger than the machine's memory says so here: it is not empty.
        if (tooLarge)
            Print("read exported fcpxml failed error=%@", Text(readError));
        return 0;
    }
    const std::string copyURL = quorvel::Paths::fileURLText(QString::fromStdString(openedLibraryPath), true).toStdString();
    const std::string realURL = quorvel::Paths::fileURLText(QString::fromStdString(givenLibraryPath), true).toStdString();
    if (copyURL == realURL)
        return 0;
    // The document holds the URLs as escaped attribute text, so both are escaped before the
    // search. A path with "&" would otherwise never be found.
    const std::string from = XMLEscapedAttributeValue(copyURL), to = XMLEscapedAttributeValue(realURL);
    if (!quorvel::Text::strictUtf8(QByteArray::fromStdString(*bytes))) {
        Print("exported data was not UTF-8 before URL rewrite");
        return 13;
    }
    std::string text;
    unsigned long count = 0;
    std::size_t copied = 0;
    // Copies the stretch before each hit, then the new URL, and resumes after the old one, so
    // inserted text is never searched again. With a 4-byte `from` in "AA....BB....CC", hits at 2
    // and 8 move `copied` to 6 and 12, and "CC" is appended after the loop.
    for (std::size_t found = bytes->find(from); found != std::string::npos; found = bytes->find(from, copied)) {
        text.append(*bytes, copied, found - copied).append(to);
        copied = found + from.size();
        ++count;
    }
    text.append(*bytes, copied, std::string::npos);
    Print("rewrote copied library URL attributes=%lu from=%@ to=%@", count, Text(from), Text(to));
    if (count == 0)
        return 0;
    if (text.empty()) {
        Print("URL rewrite produced empty UTF-8 data");
        return 14;
    }
    // The caller's bytes change only after the write succeeds, so after a 14 they still hold the
    // document as it was read.
    try {
        quorvel::AtomicFile::write(QString::fromStdString(outputPath), QByteArray::fromStdString(text));
    } catch (const quorvel::FileSystemError &error) {
        Print("write rewritten fcpxml failed path=%@ error=%@", Text(outputPath), Text(error.description().toStdString()));
        return 14;
    }
    *bytes = text;
    return 0;
}
