// What a web mail request may do. Changes (deleting, undeleting, moving, copying, creating or
// deleting a folder, purging, sending) come only from a POST of the web mail's own pages, so that
// another site cannot make a logged-in browser change or send mail. And a message goes out only
// for a user who logged in: the web server's authentication (REMOTE_USER), or user and password
// that the receive host accepts; a contact form may be allowed to send without, to the listed
// recipients alone.
#pragma once

#include "base/str.h"

struct RunSettings;

// Whether the request asks for a change of the mailbox or for a send.
bool asksForChange(const RunSettings& s, bool sending);

// A POST from a page of this web mail: "Sec-Fetch-Site: same-origin" when the browser sends it,
// else an Origin (or, without one, a Referer) that names SERVER_NAME.
bool fromOwnPages();

// The check before the driver runs; true when the request may go on. False after a short page
// (and an error line) that says why nothing was done.
bool guardRequest(RunSettings& s, bool sending, const Str& configPath);
