// The writers of a squeezed file's header and stamp trailer.
//
// The header is magic, checksum, stored name, node count and the decode tree
// (the inner nodes of the analysis, root first); the code stream between
// them comes from the packer (code_packer.h). The writers answer whether the
// stream took every byte and stop at the first it did not; what a failed
// write means is the program's to say.
#pragma once

#include <cstdint>

#include "encoder/huffman_code.h"
#include "format/dos_stamp.h"
#include "platform/streams/out_stream.h"

// Writes the header for the analysed file: MAGIC_SQUEEZED, the checksum of
// the first pass, the stored name as given and its NUL, the node count and
// the node records. False on a failed write (put_squeezed_byte and
// put_squeezed_word tell which). Which name is stored (vorn drops a drive
// prefix) is the caller's to choose.
bool write_header(OutStream& out, const HuffmanCode& code, std::uint16_t checksum, const char* stored_name);

// Writes the stamp trailer: MAGIC_STAMP, the date word, the time word and
// the check word. False on a failed write.
bool write_stamp_trailer(OutStream& out, const DosStamp& stamp);
