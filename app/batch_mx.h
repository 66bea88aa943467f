#pragma once

#include "base/str.h"

// Direct delivery of one batch item: finds the exchanger of the item's recipient domain and
// connects the current sender to it. True when an exchanger was used (and is connected).
bool connectItemExchanger(const Str& itemTo);
