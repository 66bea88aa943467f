// The mailbox objects of the program entry count the bytes they read for the progress line of
// the receive job in progress: a download from POP3 or IMAP, or message files read from disk.
// Counting changes nothing that is read or sent.
#pragma once

#include <cstdint>

class TransferProgress;

// The transfer that the bytes go to from now on, or none (null).
void setMailboxReadTarget(TransferProgress* target);
// Adds a read's result to the target when it is a count of bytes.
void countMailboxBytes(int readResult);

template <class Box>
class WatchedMailbox final : public Box {
public:
    int Read(char* buffer, int size) override { return counted(Box::Read(buffer, size)); }
    int ReadLine(char* buffer, int size) override { return counted(Box::ReadLine(buffer, size)); }

private:
    static int counted(int result) {
        countMailboxBytes(result);
        return result;
    }
};
