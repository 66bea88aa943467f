// Random bytes on POSIX: getrandom, or /dev/urandom where the kernel lacks it.
#include "platform/random_bytes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace {

// /dev/urandom, for kernels without getrandom.
bool readUrandom(unsigned char* out, std::size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a real error stops the loop with got short of size, which makes the
        // result false after the descriptor is closed.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == size;
}

}  // namespace

bool randomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Only a missing system call (ENOSYS) leads to the fallback, which fills just the part
        // still lacking; every other error fails the whole request.
        if (n < 0) return errno == ENOSYS && readUrandom(out + got, size - got);
        got += static_cast<std::size_t>(n);
    }
    return true;
}
