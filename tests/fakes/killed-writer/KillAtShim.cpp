// Preloaded into a writer (LD_PRELOAD), ends it with SIGKILL at the step of the atomic write that
// QUORVEL_KILL_AT names, as a crash or the OOM killer would: "fchmod", "write" (after half the
// bytes), "fsync" or "rename", each only on the writer's hidden temporary file.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool killsAt(const char *step)
{
    const char *at = std::getenv("QUORVEL_KILL_AT");
    return at && std::strcmp(at, step) == 0;
}

bool namesTemporary(const char *path)
{
    return path && std::strstr(path, ".tmp-") != nullptr;
}

bool isTemporary(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return namesTemporary(target);
}

[[noreturn]] void die()
{
    ::raise(SIGKILL);
    ::_exit(137);
}

template <class Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fchmod(int fd, mode_t mode)
{
    if (killsAt("fchmod") && isTemporary(fd))
        die();
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

ssize_t write(int fd, const void *bytes, size_t count)
{
    const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (killsAt("write") && isTemporary(fd)) {
        (void)real(fd, bytes, count / 2);
        die();
    }
    return real(fd, bytes, count);
}

int fsync(int fd)
{
    if (killsAt("fsync") && isTemporary(fd))
        die();
    return next<int (*)(int)>("fsync")(fd);
}

int rename(const char *from, const char *to)
{
    if (killsAt("rename") && namesTemporary(from))
        die();
    return next<int (*)(const char *, const char *)>("rename")(from, to);
}

} // extern "C"
