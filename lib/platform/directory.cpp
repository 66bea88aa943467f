/*
 * Reads the system clock in whole seconds as a 64-bit count.
 */
#include "platform/directory.h"

#include <ctime>

std::int64_t currentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }
