#include "watched_mailbox.h"

#include "progress_line.h"

namespace {
TransferProgress* target = nullptr;  // not owned: the receive driver's, while its loop runs
}  // namespace

void setMailboxReadTarget(TransferProgress* newTarget) { target = newTarget; }

void countMailboxBytes(int readResult) {
    if (target && readResult > 0) target->add(static_cast<std::uint64_t>(readResult));
}
