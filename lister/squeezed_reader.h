// The squeezed-file reader: recognises a squeezed file in the current input,
// checks and loads its header and writes the restored bytes to standard
// output, walking the decode tree one bit at a time and expanding the
// run-length layer.
//
// State is program-wide and fixed: a 256-node decode tree table, the bit
// reader (bit position and current byte), the repeat counter and the last
// byte. The repeat counter and bit position are reset for every file; the
// table, last byte and current byte carry over, but a file's decoding only
// ever reaches the nodes that file loaded.
#pragma once

// The whole treatment of the current input, whose name as typed is in
// `name_buffer`: 0 when listed (input closed, standard output flushed),
// LIST_PLAIN when it is not a squeezed file (input open at its first byte), or
// -1 after a message on standard error (input closed).
int list_squeezed(const char* name_buffer);

// The next word of the current input, first byte low; a missing byte reads as 0xFF.
int read_word();

// The next symbol of the code stream, 0 to 255; END_OF_INPUT at EOF_SYMBOL or
// at the end of the file.
int decode_symbol();

// The next restored byte, or END_OF_INPUT at the end.
int next_expanded_byte();

// No copies pending.
void reset_run_expander();

// No byte in hand: the next bit comes from a fresh byte.
void reset_bit_reader();
