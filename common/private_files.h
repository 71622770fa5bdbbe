// File access in shared folders such as /tmp/DrvLog, /tmp/ and the log
// folders an application names, for the driver and the image library alike:
// links are never followed, files and folders are private to the user, and a
// configuration file is trusted only when the user owns it and nobody else
// can change it. It depends on nothing but the C library, so the image
// library links it without the driver.
#pragma once

#include <cstddef>

namespace kq::files {

// open(2) with O_NOFOLLOW | O_CLOEXEC added and mode 0600; -1 on failure.
// Opening is retried while the failure is a passing one (signal, too many
// open files), at most `tries` times.
int OpenPrivate(const char *path, int flags, int tries = 1);
// Writes every byte, going on after short writes and signals.
bool WriteAll(int fd, const void *data, size_t length);
// Makes the folder with mode 0700; an existing folder is fine.
bool MakePrivateFolder(const char *path);
// The same for the folder and every missing parent (paths below 256 bytes).
bool MakePrivateFolders(const char *path);
// True when the open file is a regular file of this user that no one else
// may write.
bool IsTrustedFile(int fd);
// Copies the text keeping only [A-Za-z0-9_-], always NUL-terminated; for
// file names built from device text such as serial numbers.
void SafeNamePart(const char *text, char *out, size_t outSize);
// Joins folder and name into out with a "/" between them when the folder is
// not empty; false when the result does not fit or the name holds a "/".
bool JoinPath(const char *folder, const char *name, char *out, size_t outSize);

}  // namespace kq::files
