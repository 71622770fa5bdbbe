// The IO thread's raw dump files (debug level above 2): the bytes of each
// side as the device sent them, one file per page and side, renamed after
// the end mark that closed it.
#pragma once

#include <cstdint>

struct IOThreadJob;

// Names the page's files and deletes what an earlier job left under them.
void IORawStartPage(IOThreadJob &job);
// Appends a block to the file of a side.
void IORawAppend(IOThreadJob &job, bool rear, const uint8_t *data, uint32_t size);
// Gives the side's file its end name ("..._EOF%03d.raw" with the page).
void IORawCloseSide(IOThreadJob &job, bool rear);
