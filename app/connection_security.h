// How the connections of a run are protected and how its logins are made: "-ssl", "-tls",
// "-cafile:", "-fingerprint:", "-insecure", "-cert:", "-sasl:" and "-token:" (and their
// keywords) become the TLS and SASL settings of every protocol object.
//
// "-token:" takes the bearer token of XOAUTH2 as it is, or from a file ("-token:@path", the
// file's first line) or from a command's output ("-token:|command", its first line), so that
// tokens of any length never have to pass through the command line.
#pragma once

#include <optional>
#include <string>

#include "base/str.h"

class ServerDialogue;
struct RunSettings;
struct TlsSettings;

// The TLS settings of a connection: implicit with "-ssl", required STARTTLS with "-tls",
// opportunistic STARTTLS for direct delivery to an exchanger without either (when this build has
// TLS), else none.
TlsSettings tlsSettingsFor(const RunSettings& s, bool directDelivery);

// The token a "-token:" value stands for; nothing with error set when the file or the command
// gives none.
std::optional<std::string> resolveToken(const Str& value, std::string& error);

// Checks the settings, resolves the token, warns about "-insecure" and hands everything to the
// protocol objects. False after a failure line.
bool prepareConnectionSecurity(const RunSettings& s);

// The line saying why a connection could not have its TLS, when there is one.
void reportTlsFailure(const ServerDialogue& dialogue);
