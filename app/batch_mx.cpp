#include "batch_mx.h"

#include "address_text.h"
#include "output.h"

// Without the resolver no exchanger can be found: the item goes on unconnected and its send
// fails there, as for an item whose domain has no exchanger.
bool connectItemExchanger(const Str& itemTo) {
    errLine("Could not get MX: '" + domainPart(itemTo).str() + "'");
    return false;
}
