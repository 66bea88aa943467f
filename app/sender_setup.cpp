/*
 * Passes the message settings of a run on to a sender, partly by plain assignment and partly
 * through its setters. The assignments make no test, so an empty or zero setting replaces whatever
 * the sender held before. A setting that is not passed on here does not reach the sender by this
 * way.
 */
#include "sender_setup.h"

#include "run_settings.h"
#include "send/sender.h"

void configureSender(Sender& sender, const RunSettings& s) {
    sender.messageId = s.messageId;
    sender.raw = s.raw;
    sender.verbose = s.verbose;
    sender.mime = s.useMime;
    sender.quotedPrintable = s.qpLevel;
    sender.eightBit = s.eightBit;
    sender.uuencode = s.uue;
    sender.SetCommandBufferSize(s.bufferSize);
    sender.binaryAttachments = s.binary;
    sender.textAttachments = s.textAttachments;
    sender.hide = s.hide;
    sender.SetContentType(s.mimeType);
    sender.SetCharset(s.charset);
    sender.alternative = s.alternative;
    sender.html = s.html;
    sender.alternativeText = s.altText;
    sender.recipientLimit = s.recipientLimit;
    sender.priority = s.priority;
    sender.readReceipt = s.mdn;
    sender.deliveryReceipt = s.dsn;
    sender.SetOrganization(s.organization);
    sender.SetSensitivity(s.sensitivity);
    sender.inlineAttachments = s.inlineAttachments;
    sender.gmt = s.gmt;
    sender.customHeader = s.extraHeaders;
    sender.firewallText = s.firewall;
}
