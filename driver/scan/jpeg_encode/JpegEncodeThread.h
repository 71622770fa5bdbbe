// The JPEG encode thread: raw lines of a page fed strip by strip to the
// image library's strip-wise encoder as they arrive, and at the page's
// image information its JPEG fetched and written on as image packets, one
// JFIF stream after the other when the page is longer than one stream
// holds. Every control packet flows on, also after a failure, so the job
// always drains.
#pragma once

// Thread entry; the argument is the per-device record.
void *JpegEncodeThread(void *record);
