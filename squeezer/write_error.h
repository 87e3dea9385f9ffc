// The fatal write errors of vorn: a header or trailer that could not be
// written ends the run at once.
#pragma once

// "vorn: write error\n" on standard error: the one place that says it.
void say_write_error();

// say_write_error() and program_exit(1), which also removes a pending
// unfinished output file.
[[noreturn]] void write_error_exit();
