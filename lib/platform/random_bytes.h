// Random bytes from the operating system's generator, for values that must not repeat from one
// run to the next (message identifiers); the C library's rand() is seeded with the second and
// gives two runs in the same second the same values.
#pragma once

#include <cstddef>

// Fills size bytes at buffer. False when the system's generator could not give them all (the
// bytes are then not to be used).
bool randomBytes(void* buffer, std::size_t size);
