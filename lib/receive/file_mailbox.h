// FileMailbox: the Mailbox whose messages are files on disk, one message per file: either one
// file, or every file of a folder whose name matches a pattern. Retrieval runs the MIME parser
// over the file through the same input operations it uses on a socket (Read, PeekByte,
// ReadLine), so listing, filters, extraction and per-message commands work without a server.
// Files are only ever read: Login and DeleteMessage keep the Mailbox defaults (0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/str.h"
#include "platform/binary_file.h"
#include "receive/mailbox.h"

// A message file read in large blocks and handed out as bytes and lines, with the results of
// the connection's input operations.
class MessageFileReader {
public:
    // Bytes taken from the file per read call.
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // Opens the file; isOpen tells whether that worked.
    explicit MessageFileReader(const Str& path);
    bool isOpen() const noexcept { return file_.isOpen(); }

    // Up to and including the next LF, or size bytes of a longer line, or the last bytes of a
    // file that does not end with LF (stored as they are). -1 at the end of the file. Nothing is
    // written beyond size bytes; a NUL follows the bytes when there is room for it.
    int ReadLine(char* buffer, int size);
    // 1 with the next byte, not consumed; 0 at the end of the file.
    int PeekByte(char& out);
    // Up to size bytes: the count, 0 at the end of the file.
    int Read(char* buffer, int size);

private:
    bool fill();  // more bytes into the empty block; false at the end (or a read error)

    BinaryFile file_;
    std::unique_ptr<char[]> block_;
    std::size_t begin_ = 0;  // first unread byte of the block
    std::size_t end_ = 0;    // end of the valid bytes of the block
    bool ended_ = false;     // the file gave no more bytes
};

class FileMailbox : public Mailbox {
public:
    FileMailbox();
    ~FileMailbox() override;

    // The connection's input operations, reading the file being retrieved. With no file open
    // (outside Retrieve) they answer 0.
    int Read(char* buffer, int size) override;
    int PeekByte(char& out) override;
    int ReadLine(char* buffer, int size) override;

    // Host is the path; port the pattern. An empty pattern: the path is the one message file.
    // Otherwise every file of the folder path whose name matches "*" + pattern (wildcards, case
    // ignored) is a message, in name order. Connects to nothing. Always 1.
    int Open(const Str& path, const Str& pattern, const Str& certificate, int connectLevel) override;
    int MessageCount() override;
    // Parses the n-th file: the parser's result, 0 when the file can't be read (the current
    // message is then empty), -1 when n is outside 1..count.
    int Retrieve(int n) override;

    // The message files, in message order.
    const std::vector<Str>& Files() const noexcept { return files_; }

private:
    std::vector<Str> files_;
    std::unique_ptr<MessageFileReader> input_;  // open only inside Retrieve
};
