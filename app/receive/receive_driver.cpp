#include "drivers.h"
#include "output.h"

// Receiving arrives with the mailbox readers; until then a receive run says so and fails.
int receiveDriver() {
    errLine("Could not retrieve mail: this build of zelkor has no mailbox reader yet");
    return 1;
}
