// The libjpeg-turbo bridge: memory-to-memory decoding and encoding through
// the loaded library, one codec object per image id (1 to 32). Every
// operation returns a message and writes its status; a failing operation
// releases its id, which destroys the codec object.
#pragma once

#include "imagelib/base/KVTypes.h"

// Opens a decompressor on a private copy of the stream under a new id;
// reports bits per pixel of the channel sequence asked, size and resolution.
KVMsg jpgLibJPEGDecoderInitialize(uchar *pbyId, const uchar *pbyJFIF, u64 ulJFIFSize, long lChannelSeq,
                                  long *plBitsPerPixel, long *plWidth, long *plHeight, long *plResolutionX,
                                  long *plResolutionY, long *pStatus);
// Reads the next lines (0 on the first call: all) into *pbyBuffer, which is
// allocated for the caller when null.
KVMsg jpgLibJPEGDecoderReadStrip(uchar *pbyId, uchar **pbyBuffer, long lLinesNum, long lBytesPerLine, long *pStatus);
// Finishes and destroys the decompressor and releases the id.
KVMsg jpgLibJPEGDecoderFinish(uchar *pbyId, long *pStatus);

// Opens a compressor under a new id for an image of the given format.
KVMsg jpgLibJPEGEncoderInitialize(uchar *pbyId, long lQuality, long lChannelSeq, long lBitsPerPixel, long lWidth,
                                  long lHeight, long lResolutionX, long lResolutionY, long *pStatus);
// Writes the next lines, bytes per line apart.
KVMsg jpgLibJPEGEncoderWriteStrip(uchar *pbyId, const uchar *pbyBuffer, long lLinesNum, long lBytesPerLine,
                                  long *pStatus);
// Finishes the stream into *pbyJFIF (allocated for the caller when null; a
// buffer the caller gives must hold the whole stream) and releases the id.
// An image finished after fewer lines than its height becomes a valid
// stream of the lines written, with the warning status -1007.
KVMsg jpgLibJPEGEncoderFinish(uchar *pbyId, uchar **pbyJFIF, u64 *pulJFIFBufferSize, long *pStatus);
// The same into a buffer of known capacity: a stream that does not fit is
// refused with (-4003, -1007), its size in *pulJFIFSize, and the id released.
KVMsg jpgLibJPEGEncoderFinishInto(uchar *pbyId, uchar *pbyBuffer, u64 ulCapacity, u64 *pulJFIFSize, long *pStatus);
