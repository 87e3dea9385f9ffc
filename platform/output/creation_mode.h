// The permission bits that a plain create gives a new file on this host.
#pragma once

#include <sys/types.h>

// 0666 less the process's umask, which is read once.
mode_t creation_mode();
