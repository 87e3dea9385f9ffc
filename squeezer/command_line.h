// The command line of vorn: expansion, the "-" switch, output drives,
// output names, and the hand-over of each file to squeeze_file.
#pragma once

#include <string>

// The output drive: letter, ':' and NUL; the letter is NUL while none is named.
extern char output_drive[3];

// The longest name part (after drive and path) that a squeezed file can store.
constexpr std::size_t MAX_NAME_PART = 127;

// Handles one entry of the expanded list other than "-"; edits it in place
// (path removal only ever shortens it).
void squeeze_argument(char* argument);

// The output name for an input name without its path, with the output drive
// in front; false when the name already looks squeezed.
bool output_name_for(const char* input_name, const char* drive_text, std::string& output_name);

// The whole run; answers the exit status.
int run_squeezer(int argc, char** argv);
