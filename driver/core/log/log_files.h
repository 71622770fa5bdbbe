// File access for the driver's log, dump and configuration files. These live
// in shared directories such as /tmp/DrvLog, so links are never followed,
// files are private to the user and configuration is trusted only when the
// user owns it and nobody else can change it.
#pragma once

#include <cstddef>
#include <cstdint>

// open(2) with O_NOFOLLOW | O_CLOEXEC added and mode 0600; -1 on failure.
int KqOpenLogFile(const char *path, int flags);
bool KqWriteAll(int fd, const void *data, size_t length);
// Makes the directory and every missing parent with mode 0700.
bool KqMakeDirectories(const char *path);
// True when the open file belongs to this user and is writable by no one else.
bool KqIsTrustedFile(int fd);
// Copies the text keeping only [A-Za-z0-9_-], always NUL-terminated; for
// file names built from device text such as serial numbers.
void KqSafeNamePart(const char *text, char *out, size_t outSize);
