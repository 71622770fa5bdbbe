// File access for the image library's log and dump files. They live in
// shared folders such as /tmp/, so links are never followed, files are
// private to the user and folders are made private.
#pragma once

#include <cstddef>

// open(2) with O_NOFOLLOW | O_CLOEXEC added and mode 0600; -1 on failure.
// Opening is retried while the failure is a passing one (signal, too many
// open files), at most `tries` times.
int KVOpenPrivateFile(const char *path, int flags, int tries = 1);
bool KVWriteAll(int fd, const void *data, size_t length);
// Makes the folder with mode 0700; an existing folder is fine.
bool KVMakeFolder(const char *path);
// Joins folder and name into out with a "/" between them when the folder is
// not empty; false when the result does not fit or the name holds a "/".
bool KVJoinPath(const char *folder, const char *name, char *out, size_t outSize);
