// The allow-list of the HTML sanitiser: which elements and attributes a message body keeps, and
// which addresses its links and images may have. Apart from the parser so that the rules can be
// tested (and read) by themselves.
#pragma once

#include <string>
#include <string_view>

std::string lowerName(std::string_view name);

// Kept with their tags: text structure, tables, lists, font and colour.
bool elementAllowed(const std::string& tag);
// Dropped with everything inside them: script, style, frames, objects, forms' controls, the
// document head and the elements that load or run anything.
bool droppedWhole(const std::string& tag);
bool voidElement(const std::string& tag);
// Layout and text attributes only; never an event handler, style, id or class, or an address.
bool attributeAllowed(const std::string& name);

// The address as a browser reads it: blanks at either end and controls inside left out.
std::string cleanUrl(std::string_view url);
// A link may go to http:, https: and mailto: addresses only (no address of this web mail's own
// pages either: a relative one has no scheme).
bool linkAllowed(std::string_view url);
// An image inside the message: data:image/png, gif, jpeg or webp (never SVG, which can script).
bool inlineImage(std::string_view url);
// An image on a web server (http: or https:), which is shown only as a link.
bool remoteImage(std::string_view url);
