// Preloaded into a save helper (LD_PRELOAD): the process's first call of
// the one VX_PAUSE_AT names (ftruncate, the cut of an in-place save that
// has written its bytes, or flock, the lock of a file just opened) says
// "paused" on stderr and waits while the file VX_PAUSE_WHILE names exists
// (10 s at the most), so that a test can act at that moment.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void pauseOnce(const char *call)
{
    static bool paused = false;
    const char *at = std::getenv("VX_PAUSE_AT");
    const char *flag = std::getenv("VX_PAUSE_WHILE");
    if (paused || !at || !flag || std::strcmp(at, call) != 0)
        return;
    paused = true;
    static const char said[] = "paused\n";
    if (::write(2, said, sizeof said - 1) < 0)
        return;
    struct stat s;
    for (int i = 0; i < 1000 && ::stat(flag, &s) == 0; ++i)
        ::usleep(10000);
}

template <typename Call>
Call real(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length)
{
    pauseOnce("ftruncate");
    static const auto call = real<int (*)(int, off_t)>("ftruncate");
    return call(fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    pauseOnce("ftruncate");
    static const auto call = real<int (*)(int, off64_t)>("ftruncate64");
    return call(fd, length);
}

extern "C" int flock(int fd, int operation)
{
    if (operation & LOCK_EX)
        pauseOnce("flock");
    static const auto call = real<int (*)(int, int)>("flock");
    return call(fd, operation);
}
