// The BODYSTRUCTURE of an IMAP FETCH answer (RFC 3501 section 7.4.2) as a flat list of part
// descriptors, each with the section number that fetches it.
//
// Numbering: a one-part message is the single section "TEXT"; a multipart message is "TEXT"
// for the whole body and 1, 2, ... for its parts; a multipart inside it at number k is "k",
// with its parts k.1, k.2, ...; the body of an attached message/rfc822 at number k is "k.TEXT"
// when it is a multipart (its parts k.1, k.2, ...) and "k.1" when it is one part. Containers come
// before their parts. Any multipart subtype (mixed, alternative, related, signed, report, ...)
// is a container the same way.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "receive/part_descriptor.h"

namespace imap {

// Nesting followed; deeper parts are left out.
inline constexpr int kMaxStructureDepth = 100;
// Parts described; further parts are left out.
inline constexpr std::size_t kMaxStructureParts = 10000;

// The descriptors of a BODYSTRUCTURE value (the parenthesized list). A value that does not
// follow the grammar gives what could be read of it; an empty text gives none.
std::vector<PartDescriptor> ParseBodyStructure(std::string_view structure);

}  // namespace imap
