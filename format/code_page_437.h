// Stored names as this host shows them. A squeezed file keeps its name's
// bytes as the squeezing host had them: UTF-8 from vorn here, code page 437
// (DOS's own) from DOS. A name that is valid UTF-8 is taken as it is; any
// other is read as code page 437, each byte 0x80 to 0xFF becoming its
// Unicode character.
#pragma once

#include <string>
#include <string_view>

// True when `bytes` are valid UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Bytes of code page 437 in UTF-8, each byte 0x80 to 0xFF as its character.
std::string utf8_from_code_page_437(std::string_view bytes);

// The name in UTF-8 by the rule above.
std::string host_name_from_stored(std::string_view stored);
