#include "receive/outgoing.h"

#include <string>
#include <string_view>

#include "base/mail_address.h"
#include "batch_sender.h"
#include "connection_security.h"
#include "output.h"
#include "protocol_objects.h"
#include "receive/mailbox.h"
#include "run_settings.h"
#include "send/sender.h"
#include "send_driver.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

// The one address a read receipt goes to: the first entry of Disposition-Notification-To that
// names a mailbox (local@domain), or "" when none does. A stranger's list never turns one
// message into many receipts.
Str receiptAddress(const Str& notificationTo) {
    for (const AddressEntry& entry : parseAddressList(notificationTo.view())) {
        if (!entry.deliverable) continue;
        const std::string& address = entry.address;
        const std::size_t at = address.find('@');
        if (at == std::string::npos || at == 0 || at + 1 == address.size()) continue;
        std::string_view text = entry.text;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return Str(text);
    }
    return Str("");
}

// Opens the current sender; the Open result.
int openSender(Sender* sender, const RunSettings& s, const Str& host, const Str& port) {
    if (!sender) return 0;
    const Str* certificate = s.certificate.empty() ? nullptr : &s.certificate;
    const int opened = sender->Open(host, port, certificate, s.connectLevel);
    if (opened < 0) reportTlsFailure(*sender);
    return opened;
}

}  // namespace

StepResult sendReadReceipt(ReceiveRun& run, const MessageHeaders& headers) {
    const RunSettings& s = run.s;
    const Str receiptTo = receiptAddress(headers.notificationTo);
    if (receiptTo.empty()) return StepResult::Done;
    Sender* sender = currentSender(s);
    const Str& host = s.newsMode ? s.nntpHost : s.smtpHost;
    const Str& port = s.newsMode ? s.nntpPort : s.smtpPort;
    if (sender) {
        sender->deliveryReceipt = 0;
        sender->readReceipt = 0;
    }
    int opened = openSender(sender, s, host, port);
    if (opened < 0 || !sender) {
        errLine("Could not connect to server: " + host.str() + ":" + port.str() + ", error= " +
                num(opened));
        return StepResult::EndJob;
    }
    // No lines of its own: the receipt's "Sent" line would break the header listing.
    bool sent = deliverMessage(*sender, headers.to, Str(""), receiptTo, Str(""), Str(""),
                               "RECEIPT: " + headers.subject + " (RECEIPT)", Str(""), 1, Str(""),
                               Str(""), DeliveryLines{});
    sender->Disconnect();
    if (!sent) return StepResult::MessageFailed;
    outText(" DONE!");
    return StepResult::Done;
}

StepResult relayMessage(ReceiveRun& run) {
    RunSettings& s = run.s;
    Sender* sender = currentSender(s);
    const Str& port = s.newsMode ? s.nntpPort : s.smtpPort;
    int opened = openSender(sender, s, s.relayHost, port);
    if (opened < 0 || !sender) {
        errLine("Could not connect to relay: " + s.relayHost.str() + ":" + port.str() +
                ", error= " + num(opened));
        return StepResult::EndJob;
    }
    const Str text(run.box.BodyText(), run.box.BodyLength());
    // A fetched message is not the user's: its lines never name local files to send or read,
    // and it goes whole, whatever lines its body holds. The run's own "-to:" recipients win
    // over the message's.
    int sent = sendBatch(s, s.headersFromText != 0, text, s.copies, s.to, Str(""), Str(""), false);
    sender->Disconnect();
    if (sent == 0) {
        errLine("Could not send to relay: " + s.relayHost.str() + ":" + port.str() + ", error= " +
                num(opened));
        return s.continueOnError ? StepResult::MessageFailed : StepResult::EndJob;
    }
    return StepResult::Done;
}
