// Keeping lists and auto-responders from answering each other for ever. A list leaves alone
// what looks automatic (RFC 3834's Auto-Submitted, the Precedence of bulk mail, its own List-Id
// (RFC 2919) or an X-Loop naming it), and marks what it sends itself the same way, so that
// another list or responder that follows these rules leaves its copies alone too.
#pragma once

#include <string>
#include <string_view>

// The marks of one received message ("" for a header it does not carry).
struct AutomaticMarks {
    std::string_view autoSubmitted;
    std::string_view precedence;
    std::string_view listId;
    std::string_view xLoop;  // several X-Loop headers joined with ','
};

// Why a message must be neither answered nor passed on, or "" when it may be: "Auto-Submitted"
// (any value but "no"), "Precedence" (bulk, list or junk), "List-Id" (the list's own) or
// "X-Loop" (naming the list address).
std::string automaticReason(const AutomaticMarks& marks, std::string_view listAddress);

// The List-Id of a list address: "<local.domain>" ("<team.example.org>" for team@example.org).
std::string listIdOf(std::string_view listAddress);

// The header lines (each ended by CR LF) of a posting sent to the subscribers: X-Loop,
// Precedence: list, List-Id and List-Unsubscribe (RFC 2369).
std::string distributionHeaders(std::string_view listAddress);
// The header lines of a reply the list sends itself (to a request, or a report forwarded to the
// owner): Auto-Submitted (auto-replied or auto-generated) and X-Loop.
std::string replyHeaders(std::string_view listAddress, bool forwarded);
