// The four values the wizard collects, taken as typed: no trimming, no checks.
#pragma once

#include <QString>

namespace setup {

struct SetupValues {
    QString server;    // -host: of both scripts
    QString sender;    // -from: of both scripts
    QString emailList; // recipients of the e-mail script
    QString pagerList; // recipients of the pager script
};

} // namespace setup
