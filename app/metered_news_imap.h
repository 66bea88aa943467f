// The NNTP and IMAP upload objects of the program entry: the protocol senders with the transfer
// meter ("-meter:"). Unlike the SMTP meter, these write a final 100 even within the second of the
// previous write, so that the meter file ends at 100 after every completed message.
#pragma once

#include <cstdint>

#include "base/str.h"
#include "metered_senders.h"
#include "send/imap_uploader.h"
#include "send/nntp_client.h"

class MeteredNntpClient : public NntpClient {
public:
    explicit MeteredNntpClient(const Str& meterFile, ProgressMeter::Clock clock = {});

    // Writes the meter (100 always); the hook result, 0.
    int Progress(std::int32_t percentage) override;

private:
    ProgressMeter meter_;
    std::int32_t hookResult_ = 0;
};

class MeteredImapUploader : public ImapUploader {
public:
    explicit MeteredImapUploader(const Str& meterFile, ProgressMeter::Clock clock = {});

    // Writes the meter (100 always); the hook result, 0.
    int Progress(std::int32_t percentage) override;

private:
    ProgressMeter meter_;
    std::int32_t hookResult_ = 0;
};
