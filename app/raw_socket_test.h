#pragma once

#include "base/str.h"

// The raw socket test: opens a raw datagram socket towards the host and reports each block it
// receives as "Got n raw bytes", until a read returns nothing.
void runRawSocketTest(const Str& host);
