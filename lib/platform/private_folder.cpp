#include "platform/private_folder.h"

#include "platform/paths.h"

// The web mail's default work folder is the program's: one rule for both.
std::string defaultPrivateFolder() { return defaultWorkDirectory(); }
