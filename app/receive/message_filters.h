// The tests that decide whether a receive run handles a message at all: the recipient filter
// (masquerade name and alias file) and the subject and sender patterns.
#pragma once

#include <string>
#include <vector>

#include "base/str.h"

// The entries of a To field for the masquerade test: split at ',' and ';', trailing blanks of
// each entry dropped, leading blanks kept.
std::vector<std::string> toFieldEntries(const Str& toField);

// Whether the message is addressed to the run: with an alias file (useAliases), some entry of the
// To field has an alias; with a masquerade name, it equals (case-sensitive) the display name of
// an entry. An empty masquerade name matches nothing.
bool passesRecipientFilter(const Str& toField, const Str& masquerade, bool useAliases);

// A subject or sender pattern: the wildcard match (case ignored, not plain) differs from excludes.
bool passesPattern(const Str& value, const Str& pattern, int excludes);
