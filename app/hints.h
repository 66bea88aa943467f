// The hint lines that follow the error lines of the common mistakes, saying what to do. They go
// through errHint (output.h): only a person at a terminal sees them, and the error lines
// themselves stay exactly as they are.
#pragma once

#include <string_view>

// After a failed connection to host:port with the connection's result (a negated socket code,
// -1 for no answer in time).
void hintConnectFailure(std::string_view host, std::string_view port, int result);
// After a mail exchanger of direct delivery ("-mx") could not be reached.
void hintExchangerUnreachable(int result);
// After "Missing from address" and "Missing to address".
void hintMissingFrom();
void hintMissingTo();
// After a refused login and the server's reply.
void hintLoginFailed();
