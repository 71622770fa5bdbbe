// The image library's own folder, found through the process map: the folder
// of the file that holds this code (the shared library, or the program that
// links the library statically).
#pragma once

#include "imagelib/base/KVTypes.h"

// Largest folder text, terminator included.
constexpr u32 KVCurrentPathSize = 260;

// Writes the folder, ending in "/", into strPath (dwSize bytes, capped at
// 260) and returns its length; 0 and an empty text when it is unknown or
// does not fit. The folder is searched once and then remembered.
long GetCurrentPath(u32 dwSize, char *strPath);
