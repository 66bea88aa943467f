/*
 * Tests the sending conditions first, so a run with both from and user sends.
 */
#include "driver_choice.h"

Driver chooseDriver(const RunSettings& s) {
    if (s.upload || s.importMode) return Driver::Send;
    if (!s.from.empty()) return Driver::Send;
    if (!s.user.empty() || !s.certificate.empty() || s.auth) return Driver::Receive;
    return Driver::Send;
}
