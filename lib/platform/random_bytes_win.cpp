// Random bytes on Windows: the system's preferred generator through BCryptGenRandom.
#include "platform/random_bytes.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

bool randomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size != 0) {
        // BCryptGenRandom counts in a 32-bit ULONG, so a larger size_t goes in pieces of at most
        // 2^30 bytes: 2^31 + 5 bytes take three calls.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        out += piece;
        size -= piece;
    }
    return true;
}
