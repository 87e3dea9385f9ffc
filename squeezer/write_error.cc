/*
 * Reports write failures, printing before program_exit because that call does not return.
 */
#include "squeezer/write_error.h"

#include "platform/process/process.h"

void say_write_error() { out_put_text(standard_error(), "vorn: write error\n"); }

void write_error_exit() {
  say_write_error();
  program_exit(1);
}
