// The HTML of a message body, made safe to show inside the web mail's own page: parsed as a
// browser parses it (an HTML5 parser, not tag matching), then written again from an allow-list.
// What comes out has no script, no event handler, no javascript: or data: address (data: images
// aside), no frame, object, embed, form, base, meta, link, style or SVG element, and no remote
// image: each becomes a link that the reader may follow. Comments are dropped.
#pragma once

#include <string_view>

#include "base/str.h"

// False in a build without the HTML parser: the body is then shown as text (htmlAsText).
bool htmlSanitizerAvailable();

// The allow-listed HTML of a body (a fragment for the inside of a table cell).
Str sanitizeHtml(std::string_view html);

// The safe fallback: the HTML as escaped text in a <pre> block.
Str htmlAsText(std::string_view html);

// What the page shows of an HTML body: sanitizeHtml where the parser is there, else htmlAsText.
Str safeHtmlBody(std::string_view html);
