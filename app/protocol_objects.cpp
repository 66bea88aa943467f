#include "protocol_objects.h"

#include <memory>

#include "metered_senders.h"
#include "run_settings.h"

namespace {
struct ProtocolObjects {
    std::unique_ptr<MeteredSmtpClient> smtp;
};

ProtocolObjects& objects() {
    static ProtocolObjects all;
    return all;
}
}  // namespace

void createProtocolObjects(const Str& meterFile) {
    objects().smtp = std::make_unique<MeteredSmtpClient>(meterFile);
}

void destroyProtocolObjects() { objects().smtp.reset(); }

MeteredSmtpClient& smtpObject() {
    if (!objects().smtp) createProtocolObjects(settings().meterFile);
    return *objects().smtp;
}

Sender* currentSender() {
    switch (settings().sender) {
        case SenderKind::Smtp:
            return &smtpObject();
        case SenderKind::Nntp:
        case SenderKind::ImapUpload:
            return nullptr;
    }
    return nullptr;
}
