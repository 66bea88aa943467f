// Alias expansion: address entries replaced by the values of the alias file.
#pragma once

#include "base/str.h"

// Each entry of a ','/';'-separated list through lookupAlias; found is set when any matched.
Str expandAliases(const Str& list, int& found);

// The value of the first alias that matches the entry's display name and address, else of the
// last alias without a display name that matches its address; the entry itself when none does.
Str lookupAlias(const Str& entry, int& found);
