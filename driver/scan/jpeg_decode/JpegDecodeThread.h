// The JPEG decode thread: device JPEG strips of a page joined into one JFIF
// stream and decoded, strip by strip, into raw image packets through the
// image library, the page padded or clipped to its length. Every control
// packet flows on, also after a failure, so the job always drains.
#pragma once

// Thread entry; the argument is the per-device record.
void *JpegDecodeThread(void *record);
