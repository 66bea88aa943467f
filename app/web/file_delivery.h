// "-get:": a file of the user's folder goes to the browser. The header lines that name it come
// here; the bytes come after the log-in (download.h).
#pragma once

#include "base/str.h"

struct RunSettings;

// The content type by the name's extension: ".htm..." text/html; ".txt", ".gif", ".jpg", ".png"
// and ".zip" their types; anything else application/octet-stream.
Str deliveryContentType(const Str& name);

// get := 1, messageFile := the name; writes Content-Disposition, Pragma and Content-Location
// (each ended by a line feed) and returns the reply's content type with "; name=" appended.
Str startFileDelivery(RunSettings& s, const Str& name);
