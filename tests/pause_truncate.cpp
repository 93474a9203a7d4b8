// Preloaded into a save helper (LD_PRELOAD): the process's first ftruncate,
// the cut of an in-place save that has written its bytes, says "paused" on
// stderr and waits while the file VX_PAUSE_WHILE names exists (10 s at the
// most), so that a test can act between the write and the cut.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void pauseOnce()
{
    static bool paused = false;
    const char *flag = std::getenv("VX_PAUSE_WHILE");
    if (paused || !flag)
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
    pauseOnce();
    static const auto call = real<int (*)(int, off_t)>("ftruncate");
    return call(fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    pauseOnce();
    static const auto call = real<int (*)(int, off64_t)>("ftruncate64");
    return call(fd, length);
}
