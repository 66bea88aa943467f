#pragma once

#include "run_settings.h"

enum class Driver { Send, Receive };

// The driver a mail run calls: sending when the run names a sender address, an upload or an
// import; receiving when it names a user, a certificate or HTTP authentication; else sending.
Driver chooseDriver(const RunSettings& s);
