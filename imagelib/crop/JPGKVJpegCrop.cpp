// Crop ids, slots and chunks, and the input of one strip: raw lines kept
// raw or routed to the tail, JPEG strips joined into the chunks of a slot.
#include "imagelib/crop/JPGKVJpegCrop.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVResult.h"
#include "imagelib/codec/JPGCommon.h"
#include "imagelib/crop/JPGKVJpegCropInput.h"
#include "imagelib/crop/JPGStripSegments.h"
#include "imagelib/front/JPGJpeg.h"

namespace {

// All pages in progress live in this table, indexed by crop id. jpgKVAssignedImageId claims an
// entry, each jpgKVSetInput call adds one strip through Input, and jpgKVReset empties the entry
// and releases it. The lock covers only the claiming of an id; filling a slot takes none, so one
// id must not be fed from two threads at once.
JPGCropSlot jpgCrop[JPGCropSlotCount];
// Busy flags: read under the crop-id lock by the assignment, cleared by the
// holder without it, after the slot is cleared.
std::atomic<int32_t> pnKVJpegId[JPGCropSlotCount];

// The end of the data is looked for among the last bytes of a strip.
constexpr size_t kEOISearch = 64;

// Frees what the slot owns and gives the id back. An already empty slot passes through too, since
// jpgKVFreeChunks accepts a null list.
void ClearSlot(int id)
{
    JPGCropSlot &slot = jpgCrop[id];
    jpgKVFreeChunks(slot.pFirst);
    FreeMemoryInternal(slot.pTail);
    std::memset(&slot, 0, sizeof slot);
    // Last: another thread may take the id as soon as the flag is clear.
    pnKVJpegId[id].store(0, std::memory_order_release);
}

// Follows the links to the end on each call, as the slot keeps no tail pointer for its list; an
// empty list gives null.
JPGImageChunk *LastChunk(const JPGCropSlot &slot)
{
    JPGImageChunk *chunk = slot.pFirst;
    while (chunk != nullptr && chunk->pNext != nullptr) chunk = chunk->pNext;
    return chunk;
}

// Only builds and logs the failure pair. The page itself is discarded later, by jpgKVSetInput,
// when the pair reaches it.
KVPair LowMemory(long long size)
{
    KVLOG(1, "Error!!Low memory. Size = %lld.\n", size);
    return KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
}

KVPair IllegalInput()
{
    KVLOG(1, "Error!!Illegal input parameters.\n");
    return KVFail(KVMsg_BadValue, KVStatus_BadValue);
}

// One input strip as the store sees it.
struct Strip {
    // Selects the path in ChooseChunk and Store: true joins entropy data into a JFIF stream, false
    // copies lines.
    bool jpeg = false;
    // Borrowed from the caller for the duration of one input call; the store copies the bytes and
    // keeps no pointer to them.
    const uchar *data = nullptr;
    // Set for JPEG strips only. It stays 0 for raw ones, whose room is computed from height and
    // line step instead.
    size_t size = 0;
    long bits = 0, seq = 0, width = 0, height = 0, stride = 0, xres = 0, yres = 0;
    // Filled for JPEG strips only. The MCU count becomes the restart interval of the joined
    // stream, and more than one interval means the strip already has restart markers of its own.
    long mcus = 0, intervals = 0;
    JPGStripLayout layout;
};

// The header of the chunk's stream: behind SOI up to its entropy data.
size_t ChunkDataStart(const JPGImageChunk *chunk)
{
    // The walk starts at offset 2 because the SOI marker has no length field to step over.
    JPGHeaderWalk walk(chunk->pMemory, static_cast<size_t>(chunk->nImageSize), 2);
    JPGSegment s;
    while (walk.Next(&s))
        if (s.nMarker == JPG_SOS) return s.ulEnd;
    // Zero can never be a real data start, so FitsChunk reads it as "no usable header" and refuses
    // the join.
    return 0;
}

// Whether a JPEG strip decodes with the chunk's header and intervals.
bool FitsChunk(const JPGImageChunk *chunk, const Strip &strip)
{
    // A chunk without strips has no header to compare with, so whatever comes first defines it.
    if (chunk->nStripCount == 0) return true;
    // Restart markers inside the strip would break the numbering, which counts exactly one
    // interval per joined strip.
    if (strip.intervals > 1) return false;
    const size_t end = ChunkDataStart(chunk);
    // Both ranges begin behind SOI and end where entropy data starts. A later strip loses its own
    // header, so it decodes correctly only if the kept header describes the same coding.
    return end != 0 && jpgSameCoding(chunk->pMemory, 2, end, strip.data, 2, strip.layout.ulDataStart);
}

// The chunk a strip goes into, made or grown for it; null with the pair.
JPGImageChunk *ChooseChunk(int id, const Strip &strip, KVPair *pFailure)
{
    // Decides in three steps: whether the last chunk can still take the strip, how many bytes the
    // strip needs, and whether that means a new chunk or a larger buffer. It also sets nIsClosed
    // for the strips that will follow, before any data is copied.
    JPGCropSlot &slot = jpgCrop[id];
    KVLOG(3, "Check if need to create a new image...\n");
    JPGImageChunk *last = LastChunk(slot);
    // A restart interval is a 16-bit field, so a strip of more than 65535 MCUs cannot be one
    // interval and gets a chunk to itself.
    bool needNew = last == nullptr || (strip.jpeg && strip.mcus > 65535);
    if (last != nullptr && !needNew) {
        if (last->nIsClosed != 0) {
            needNew = true;
        } else {
            bool closed = false;
            // The strips in an open chunk have equal heights, so the quotient is that height. With
            // 3 strips and 192 lines it is 64: a strip of 80 lines starts a new chunk, one of 32
            // may still join. Raw chunks keep nStripCount at 0, which skips the test and the
            // division.
            if (last->nStripCount >= 1 && strip.height > last->nHeight / last->nStripCount) closed = true;
            // The line count of the frame header is 16 bits wide and is patched with the running
            // total, so the total must stay within it.
            if (last->nHeight + strip.height > JPGChunkMaxLines) closed = true;
            // Strips with other tables, frame or intervals are never joined.
            if (strip.jpeg && !FitsChunk(last, strip)) closed = true;
            if (closed) {
                // Closing is permanent: a later strip that would have fitted goes into the new
                // chunk as well, which keeps the chunks in page order.
                last->nIsClosed = 1;
                needNew = true;
            }
        }
    }
    // The first stored strip fixes the format of the page; SameGeometry and StoreRaw measure later
    // strips against these fields.
    if (slot.pFirst == nullptr) {
        slot.nIsJpeg = strip.jpeg ? 1 : 0;
        slot.nChannelSeq = static_cast<int32_t>(strip.seq);
        slot.nChannels = static_cast<int32_t>(strip.bits / 8);
        slot.nDepth = 8;
        slot.nImageHeight = 0;
        slot.nImageWidthStep = static_cast<int32_t>(strip.stride);
        slot.nImageWidth = static_cast<int32_t>(strip.width);
        slot.nResolutionX = static_cast<int32_t>(strip.xres);
        slot.nResolutionY = static_cast<int32_t>(strip.yres);
        slot.nImageStripNum = 0;
        slot.nSrcTop = slot.nSrcLeft = slot.nSrcRight = slot.nSrcBottom = 0;
        slot.nDesTop = slot.nDesLeft = slot.nDesRight = slot.nDesBottom = 0;
        slot.nDesWidth = slot.nDesHeight = slot.nDesWidthStep = 0;
    }
    // The 64 extra bytes cover what JoinJpeg may add: 6 for an inserted DRI segment and 2 for the
    // closing EOI. Raw room uses the slot's line step, not the strip's, because lines are stored
    // with that step.
    const long long room = strip.jpeg ? static_cast<long long>(strip.size) + 64
                                      : static_cast<long long>(strip.height) * slot.nImageWidthStep;
    // Keeps room plus the reserve inside int32_t, so the narrowing casts below cannot lose bits.
    if (room > INT32_MAX - JPGChunkReserve) {
        *pFailure = LowMemory(room);
        return nullptr;
    }
    JPGImageChunk *chunk = nullptr;
    if (needNew) {
        // A null position appends the chunk at the end of the list, so list order stays page
        // order.
        chunk = jpgKVCreateImage(static_cast<uchar>(id), static_cast<int32_t>(room), nullptr);
        if (chunk == nullptr) *pFailure = KVFail(KVMsg_LowMemory, KVStatus_LowMemory);
        if (chunk != nullptr) ++slot.nImageStripNum;
    } else if (jpgKVDoJpegResize(last, static_cast<int32_t>(room)) != 0) {
        chunk = last;
        // Taller strips were turned away above, so a difference here means a shorter one. It still
        // joins, but as the last: after strips of 64, 64 and 32 lines the chunk is closed.
        if (chunk->nIsClosed == 0 && chunk->nStripCount > 0 && chunk->nHeight / chunk->nStripCount != strip.height)
            chunk->nIsClosed = 1;
    } else {
        *pFailure = LowMemory(room);
    }
    if (chunk == nullptr) return nullptr;
    if (strip.jpeg) {
        // These strips cannot share a stream with a successor: their MCU count does not fit the
        // interval field, or they bring several intervals.
        if (strip.mcus == 0 || strip.mcus > 65535 || strip.intervals > 1) chunk->nIsClosed = 1;
        // A strip that ends inside an MCU row can only be the last of its stream.
        if (strip.height % strip.layout.nMCUHeight != 0) chunk->nIsClosed = 1;
    }
    return chunk;
}

// Does no bounds check: ChooseChunk must have reserved the room for everything the caller puts.
void Put(JPGImageChunk *chunk, const void *data, size_t n)
{
    std::memcpy(chunk->pMemory + chunk->nImageSize, data, n);
    chunk->nImageSize += static_cast<int32_t>(n);
}

// Leaves the chunk a complete JFIF stream after every strip: header, entropy data with restart
// markers between strips, EOI, and a line count that matches.
void JoinJpeg(JPGImageChunk *chunk, const Strip &strip)
{
    const JPGStripLayout &l = strip.layout;
    const bool intervalFits = strip.mcus >= 1 && strip.mcus <= 65535;
    if (chunk->nImageSize == 0) {
        if (l.ulDRIPos == 0) {
            // Without a DRI segment the header is copied in two parts, so that one can be placed
            // directly before SOS. At 1200 MCUs (0x04B0) its last two bytes are 04 and B0.
            Put(chunk, strip.data, l.ulSOSPos);
            if (intervalFits) {
                const uchar dri[6] = {
                    0xFF, JPG_DRI, 0x00, 0x04, static_cast<uchar>(strip.mcus >> 8), static_cast<uchar>(strip.mcus)};
                Put(chunk, dri, sizeof dri);
            }
            Put(chunk, strip.data + l.ulSOSPos, l.ulDataStart - l.ulSOSPos);
        } else {
            const int32_t at = chunk->nImageSize;
            Put(chunk, strip.data, l.ulDataStart);
            // A strip of one interval takes its MCU count as the interval
            // between the strips; one with intervals of its own keeps them.
            if (intervalFits && strip.intervals <= 1)
                jpgPutBe16(chunk->pMemory + at + l.ulDRIValuePos, static_cast<u32>(strip.mcus));
        }
        // The strip's own offset is valid in the chunk because the copy starts at byte 0 and an
        // inserted DRI comes after the frame header.
        chunk->nSOFHeightPos = static_cast<int32_t>(l.ulSOFHeightPos);
    } else {
        // Turns the EOI of the previous strip into a restart marker by replacing its second byte;
        // the 0xFF before it stays. The numbers cycle through 0 to 7: the second strip writes
        // RST0, the ninth RST7 and the tenth RST0 again.
        chunk->pMemory[chunk->nImageSize - 1] = static_cast<uchar>(JPG_RST0 + ((chunk->nStripCount - 1) & 7));
    }
    // Only the entropy data is taken, without the strip's own EOI; a fresh one follows so that the
    // next join finds it as the last two bytes.
    Put(chunk, strip.data + l.ulDataStart, l.ulDataEnd - l.ulDataStart);
    const uchar eoi[2] = {0xFF, JPG_EOI};
    Put(chunk, eoi, 2);
    if (chunk->nHeight == 0) chunk->nFirstStripHeight = static_cast<int32_t>(strip.height);
    chunk->nHeight += static_cast<int32_t>(strip.height);
    // Patched after each strip, because the header copied from the first one states only that
    // strip's lines.
    jpgPutBe16(chunk->pMemory + chunk->nSOFHeightPos, static_cast<u32>(chunk->nHeight));
    ++chunk->nStripCount;
}

// Stores lines with the slot's step, whatever the strip's stride is. nStripCount is left at 0,
// which marks the chunk as raw for ChooseChunk.
void StoreRaw(JPGImageChunk *chunk, const JPGCropSlot &slot, const Strip &strip)
{
    const size_t dst = static_cast<size_t>(slot.nImageWidthStep);
    // Taken after ChooseChunk has run, since growing a chunk can move its buffer.
    uchar *out = chunk->pMemory + chunk->nImageSize;
    if (static_cast<size_t>(strip.stride) == dst) {
        std::memcpy(out, strip.data, dst * static_cast<size_t>(strip.height));
    } else {
        // The shorter of the two steps is copied, so neither the source line nor the stored line
        // is overrun. With a stride of 3008 and a slot step of 3000, 3000 bytes of each line are
        // kept.
        const size_t line = static_cast<size_t>(std::min<long>(strip.stride, slot.nImageWidthStep));
        for (long i = 0; i < strip.height; ++i)
            std::memcpy(out + i * dst, strip.data + i * static_cast<size_t>(strip.stride), line);
    }
    chunk->nImageSize += static_cast<int32_t>(dst * static_cast<size_t>(strip.height));
    if (chunk->nHeight == 0) chunk->nFirstStripHeight = static_cast<int32_t>(strip.height);
    chunk->nHeight += static_cast<int32_t>(strip.height);
}

KVPair Store(int id, const Strip &strip)
{
    JPGCropSlot &slot = jpgCrop[id];
    // Checked before anything is stored, so the sum at the end cannot overflow.
    if (slot.nImageHeight > INT32_MAX - strip.height) return IllegalInput();
    KVPair failure;
    JPGImageChunk *chunk = ChooseChunk(id, strip, &failure);
    if (chunk == nullptr) return failure;
    if (strip.jpeg)
        JoinJpeg(chunk, strip);
    else
        StoreRaw(chunk, slot, strip);
    // Counted only once the data is in a chunk, so nImageHeight agrees with the sum of the chunk
    // heights.
    slot.nImageHeight += static_cast<int32_t>(strip.height);
    return KVPair{};
}

// The facts of a JPEG strip; its segments walked by their lengths.
KVPair ReadJpegStrip(const uchar *pSrc, u64 size, Strip *s)
{
    // The upper bound leaves space for the 64 bytes and the reserve that ChooseChunk adds to the
    // size.
    if (size < 256 || size > static_cast<u64>(INT32_MAX - 2 * JPGChunkReserve)) {
        KVLOG(1, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%llu\n", static_cast<const void *>(pSrc),
              static_cast<unsigned long long>(size));
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    KVPair pair;
    long stripMCUs = 0;
    pair.message = jpgGetJFIFImageInfo(pSrc, size, &s->bits, &s->width, &s->height, &s->xres, &s->yres, &s->mcus,
                                       &s->intervals, &stripMCUs, nullptr, nullptr, &pair.status);
    if (pair.Failed()) {
        KVLOG(1, "Error!! Out=%ld, Status=%ld\n", pair.message, pair.status);
        return pair;
    }
    if (s->bits != 8 && s->bits != 24 && s->bits != 32) {
        KVLOG(1, "Error!!Bad value: BitsPerPixel=%ld\n", s->bits);
        return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
    }
    if (s->width < 1 || s->height < 1 || s->xres < 1 || s->yres < 1) return IllegalInput();
    s->jpeg = true;
    s->data = pSrc;
    s->size = static_cast<size_t>(size);
    // Describes the decoded line, not the compressed data: 24 bits at 1000 pixels give 3000 bytes.
    s->stride = s->bits * s->width / 8;
    s->seq = s->bits == 8 ? 0 : 1;
    KVLOG(3, "Detect tag of JFIF\n");
    // Only a baseline frame has the line count the joined chunk patches.
    if (!JPGSucceeded(jpgReadStripLayout(pSrc, s->size, kEOISearch, &s->layout)) || s->layout.ulSOFPos == 0 ||
        s->layout.nWidth != s->width || s->layout.nHeight != s->height) {
        KVLOG(1, "Error!!Unsupport Jpeg image format.\n");
        return KVFail(KVMsg_Unsupported, KVStatus_BadValue);
    }
    s->height = s->layout.nHeight;
    return KVPair{};
}

// A strip of another width or pixel kind than the page's is refused.
bool SameGeometry(const JPGCropSlot &slot, const Strip &s)
{
    // An empty slot has no format yet and accepts any strip.
    if (slot.pFirst == nullptr && slot.pTail == nullptr) return true;
    if (s.width != slot.nImageWidth) return false;
    if (s.jpeg) return slot.pFirst == nullptr || (slot.nIsJpeg == 1 && s.bits == slot.nDepth * slot.nChannels);
    // Once there is a tail, raw strips must match it exactly, because it keeps the raw pixel
    // layout while the slot's fields may describe JPEG chunks.
    if (slot.pTail != nullptr) return s.bits == slot.nTailBitsPerPixel && s.seq == slot.nTailChannelSeq;
    // Behind JPEG chunks only gray against color matters, so 32-bit raw lines may follow a 24-bit
    // JPEG page.
    if (slot.nIsJpeg == 1) return (s.bits == 8) == (slot.nChannels == 1);
    return s.bits == slot.nDepth * slot.nChannels && s.seq == slot.nChannelSeq;
}

// Keeps raw lines as they are while the page is short, and sends them to the tail for encoding
// once it is long, is in compact mode, or already has a tail or JPEG chunks.
KVPair RouteRaw(const KVInputCall &call, int id, const Strip &strip)
{
    JPGCropSlot &slot = jpgCrop[id];
    const KVRawLines lines{strip.data, strip.stride, strip.height};
    // The limit is 32 times the vertical resolution. At 300, 9000 stored lines plus 500 give 31.7
    // and stay raw; 500 more give 33.3 and take the tail path.
    if (slot.nIsJpeg == 0 && call.lIsCompactMode == 0 && slot.pTail == nullptr &&
        (static_cast<double>(slot.nImageHeight) + static_cast<double>(strip.height)) / static_cast<double>(strip.yres) <
            32.0)
        return Store(id, strip);
    KVPair pair;
    if (slot.nIsJpeg == 0) {
        KVLOG(3, "Compact Mode! nIsFirst=%d\n", slot.pFirst == nullptr ? 1 : 0);
        // Raw lines already stored are converted before the new strip enters the tail, so that the
        // earlier part of the page comes first.
        if (slot.pFirst != nullptr) {
            KVLOG(3, "Do convert to Jpeg. Previous strips.\n");
            pair = jpgKVConvertRawChunks(call);
            if (pair.Failed()) return pair;
        } else {
            KVLOG(3, "Do convert to Jpeg. Now strip.\n");
        }
    } else {
        KVLOG(3, "Do convert to Jpeg. Now strip.\n");
    }
    // The slot is looked up again through the call's id pointer, which the conversion was also
    // given.
    JPGCropSlot &now = jpgCrop[*call.pbyId];
    // The tail is set up once, from the first strip that needs it; later strips go straight in.
    if (now.pTail == nullptr) {
        pair = jpgKVSetUpTail(&now, call, strip.bits, strip.seq, strip.width, strip.xres, strip.yres);
        if (pair.Failed()) return pair;
    }
    return jpgKVIntoTail(call, lines);
}

// Validates one strip and brings it into the common Strip form, then stores or routes it. For a
// JPEG strip the geometry arguments are ignored and the stream's own values are used.
KVPair Input(const KVInputCall &call, long lIsJpeg, long lDoDirectJpegOut, const uchar *pSrc, u64 ulSize, long bits,
             long seq, long width, long height, long stride, long xres, long yres)
{
    const int id = *call.pbyId;
    if (pSrc == nullptr) {
        KVLOG(1, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%llu\n", static_cast<const void *>(pSrc),
              static_cast<unsigned long long>(ulSize));
        return KVFail(KVMsg_IllegalBuffer, KVStatus_IllegalBuffer);
    }
    Strip strip;
    if (lIsJpeg != 0) {
        KVPair pair = ReadJpegStrip(pSrc, ulSize, &strip);
        if (pair.Failed()) return pair;
    } else {
        if (bits != 8 && bits != 24 && bits != 32) {
            KVLOG(1, "Error!!Bad value: BitsPerPixel=0x%ld\n", bits);
            return KVFail(KVMsg_Unsupported, KVStatus_UnsupportedMode);
        }
        // The width limit is that of a 16-bit JPEG frame field, as raw lines may be encoded later.
        // The stride must cover a full line, 3003 bytes for 1001 pixels of 24 bits, and pSrc must
        // hold height lines of that stride.
        if (height < 1 || width < 1 || width > 65535 || xres < 1 || yres < 1 || stride < width * bits / 8)
            return IllegalInput();
        KVPair pair;
        pair.message = jpgCheckBitsAndChannelSeq(bits, seq, &pair.status);
        if (pair.Failed()) return pair;
        strip.data = pSrc;
        strip.bits = bits;
        strip.seq = seq;
        strip.width = width;
        strip.height = height;
        strip.stride = stride;
        strip.xres = xres;
        strip.yres = yres;
    }
    JPGCropSlot &slot = jpgCrop[id];
    if (!SameGeometry(slot, strip)) {
        KVLOG(1, "Error!!Illegal input parameters.\n");
        return KVFail(KVMsg_BadValue, KVStatus_BadValue);
    }
    if (strip.jpeg) {
        // A JPEG strip never joins raw lines.
        if (slot.pFirst != nullptr && slot.nIsJpeg == 0) return IllegalInput();
        // Noted before Store, which creates the first chunk and would make the slot look filled.
        const bool empty = slot.pFirst == nullptr;
        KVPair pair = Store(id, strip);
        // The first strip decides for the whole page. Compact mode also permits direct output
        // here, whereas a raw first strip goes by lDoDirectJpegOut alone.
        if (!pair.Failed() && empty)
            slot.nDoDirectJpegOut = (lDoDirectJpegOut != 0 || call.lIsCompactMode != 0) ? 1 : 0;
        return pair;
    }
    if (slot.pFirst == nullptr && slot.pTail == nullptr) slot.nDoDirectJpegOut = lDoDirectJpegOut != 0 ? 1 : 0;
    return RouteRaw(call, id, strip);
}

}  // namespace

void jpgKVFreeChunks(JPGImageChunk *pChunk)
{
    while (pChunk != nullptr) {
        // The link is read before the record that holds it is freed.
        JPGImageChunk *next = pChunk->pNext;
        FreeMemoryInternal(pChunk->pMemory);
        FreeMemoryInternal(pChunk);
        pChunk = next;
    }
}

JPGCropSlot *jpgKVCropSlot(int nId) { return nId >= 0 && nId < JPGCropSlotCount ? &jpgCrop[nId] : nullptr; }

JPGImageChunk *jpgKVChunkAt(const JPGCropSlot &slot, long lLine, long *plFirst)
{
    long first = 0;
    for (JPGImageChunk *c = slot.pFirst; c != nullptr; c = c->pNext) {
        if (lLine < first + c->nHeight) {
            *plFirst = first;
            return c;
        }
        first += c->nHeight;
    }
    return nullptr;
}

bool jpgKVCropIdHeld(int nId)
{
    // Slot 0 is excluded although it exists, so an id that was reset to 0 never counts as held.
    return nId >= 1 && nId <= JPGMaxCropId && pnKVJpegId[nId].load(std::memory_order_acquire) == 1;
}

KVMsg jpgKVAssignedImageId(uchar *pbyJPGImageId, long *pStatus)
{
    if (pbyJPGImageId == nullptr) {
        KVLOG(1, "Error!!Illegal pointer=%p\n", static_cast<void *>(pbyJPGImageId));
        KVSetStatus(pStatus, KVStatus_BadPointer);
        return KVMsg_IllegalBuffer;
    }
    // Releases the id the caller passes in, so the byte must hold 0 or an id the caller owns, not
    // an uninitialised value.
    jpgKVReset(pbyJPGImageId, 0);
    jpgLock(0);
    // Holders clear their flags without this lock, so an id can become free during the scan and a
    // further pass can find it.
    for (int pass = 0; pass < JPGCropAssignPasses; ++pass) {
        for (int id = 1; id <= JPGMaxCropId; ++id) {
            if (pnKVJpegId[id].load(std::memory_order_acquire) != 0) continue;
            JPGCropSlot &slot = jpgCrop[id];
            // Empties the slot by hand because ClearSlot would also touch the busy flag. The flag
            // is set only after this, still under the lock, so two callers cannot get the same id.
            jpgKVFreeChunks(slot.pFirst);
            FreeMemoryInternal(slot.pTail);
            std::memset(&slot, 0, sizeof slot);
            pnKVJpegId[id].store(1, std::memory_order_relaxed);
            jpgUnlock(0);
            *pbyJPGImageId = static_cast<uchar>(id);
            KVSetStatus(pStatus, KVStatus_Ok);
            return KVMsg_Ok;
        }
    }
    jpgUnlock(0);
    KVLOG(1, "Error!!Busy...\n");
    KVSetStatus(pStatus, KVStatus_IllegalId);
    return KVMsg_Failed;
}

void jpgKVReset(uchar *pbyJPGImageId, long lAll)
{
    if (lAll != 0) {
        // Takes in ids that are still held, so no other thread may be working on a page at this
        // time.
        for (int id = 0; id < JPGCropSlotCount; ++id) ClearSlot(id);
    } else {
        if (pbyJPGImageId == nullptr || *pbyJPGImageId > JPGMaxCropId) return;
        ClearSlot(*pbyJPGImageId);
    }
    // Zeroing the caller's byte keeps a second reset from clearing a page that has since been
    // given the same id.
    if (pbyJPGImageId != nullptr) *pbyJPGImageId = 0;
}

// Inserts an empty chunk before pImage, or at the end when pImage is null or not in the list: with
// A and B, passing B gives A, new, B. nImageStripNum is left to the caller.
JPGImageChunk *jpgKVCreateImage(uchar byJPGImageId, int32_t nImageSize, JPGImageChunk *pImage)
{
    KVLOG(6, "In: byJPGImageId=%d, nImageSize=%d\n", byJPGImageId, nImageSize);
    if (nImageSize <= 0 || nImageSize > INT32_MAX - JPGChunkReserve || byJPGImageId > JPGMaxCropId) return nullptr;
    auto *chunk = KVNewZeroed<JPGImageChunk>();
    if (chunk == nullptr) {
        KVLOG(1, "Jpeg low memory. Size = %d.\n", static_cast<int>(sizeof(JPGImageChunk)));
        return nullptr;
    }
    chunk->pMemory = AllocateMemoryInternal(nullptr, static_cast<size_t>(nImageSize) + JPGChunkReserve, 0);
    if (chunk->pMemory == nullptr) {
        FreeMemoryInternal(chunk);
        KVLOG(1, "Error!!Low memory. Size = %d.\n", nImageSize + JPGChunkReserve);
        return nullptr;
    }
    // Records the size without the reserve, so capacity checks never count those extra bytes.
    chunk->nMemorySize = nImageSize;
    JPGCropSlot &slot = jpgCrop[byJPGImageId];
    // The chunk record is byte-packed: its links are read and written as
    // values, never through a pointer to the field.
    JPGImageChunk *before = nullptr;
    JPGImageChunk *at = slot.pFirst;
    while (at != nullptr && at != pImage) {
        before = at;
        at = at->pNext;
    }
    chunk->pNext = at;
    if (before == nullptr)
        slot.pFirst = chunk;
    else
        before->pNext = chunk;
    KVLOG(6, "Out: %p\n", static_cast<void *>(chunk));
    return chunk;
}

// Makes room for nAddSize more bytes, or trims the buffer to its used size when that is 0. Returns
// 1 on success. The buffer may move, so pointers into pMemory must be taken again afterwards.
int jpgKVDoJpegResize(JPGImageChunk *pImage, int32_t nAddSize)
{
    if (nAddSize < 0 || pImage == nullptr) {
        KVLOG(1, "Wrong parameters or input.\n");
        return 0;
    }
    if (pImage->nMemorySize < pImage->nImageSize) {
        KVLOG(1, "Wrong size. nImageSize=%d, nMemorySize=%d\n", pImage->nImageSize, pImage->nMemorySize);
        return 0;
    }
    long long needed = pImage->nImageSize;
    // With 1000 bytes of memory and 900 used, adding 50 needs no growth and returns at once.
    // Adding 300 needs 1200, which the growth rule raises to 1500.
    if (pImage->nMemorySize - pImage->nImageSize < nAddSize) needed += nAddSize;
    if (nAddSize != 0 && pImage->nMemorySize >= needed) return 1;
    // Growth by half at least: a chunk of many strips is copied a bounded
    // number of times per byte. A trim (nAddSize 0) takes the exact size.
    if (nAddSize != 0) needed = std::max<long long>(needed, pImage->nMemorySize + pImage->nMemorySize / 2LL);
    needed = std::min<long long>(needed, INT32_MAX - JPGChunkReserve);
    // The cap may have cut the size below what the new bytes need; growth fails here before the
    // buffer is touched.
    if (needed < pImage->nImageSize + static_cast<long long>(nAddSize) && nAddSize != 0) return 0;
    // Grown in place where the heap can (the used bytes are kept either way);
    // on failure the old buffer stays.
    uchar *grown = AllocateMemoryInternal(pImage->pMemory, static_cast<size_t>(needed) + JPGChunkReserve, 0);
    if (grown == nullptr) {
        KVLOG(1, "Memory allocated failed, use the original buffer.\n");
        return 0;
    }
    pImage->pMemory = grown;
    pImage->nMemorySize = static_cast<int32_t>(needed);
    return 1;
}

KVMsg jpgKVSetInput(uchar *pbyId, long lIsRearSide, long lIsJpeg, long lDoDirectJpegOut, long lIsCompactMode,
                    long lIsJpegOut, uchar byJpegQuality, const uchar *pSrc, u64 ulSrcJFIFSize, long lBitsPerPixel,
                    long lChannelSeq, long lWidth, long lHeight, long lWidthStep, long lResolutionX, long lResolutionY,
                    long *pStatus)
{
    KVLOG(3, "In: pbyId=%p, lIsRearSide=%ld, lIsJpeg=%ld, lIsCompactMode=%ld\n", static_cast<void *>(pbyId),
          lIsRearSide, lIsJpeg, lIsCompactMode);
    if (pbyId == nullptr) {
        KVLOG(1, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void *>(pbyId));
        KVSetStatus(pStatus, KVStatus_IllegalId);
        return KVMsg_Failed;
    }
    // Only an id that is held names a page: any other leaves every slot alone.
    if (!jpgKVCropIdHeld(*pbyId)) {
        KVLOG(1, "Error!!Illegal image Id: byId=%d\n", *pbyId);
        KVSetStatus(pStatus, KVStatus_IllegalId);
        return KVMsg_Failed;
    }
    // Carries the pointer to the id, not its value, so the steps below work on the caller's own
    // byte.
    const KVInputCall call{pbyId, lIsRearSide, lIsCompactMode, lIsJpegOut, byJpegQuality};
    KVPair pair = Input(call, lIsJpeg, lDoDirectJpegOut, pSrc, ulSrcJFIFSize, lBitsPerPixel, lChannelSeq, lWidth,
                        lHeight, lWidthStep, lResolutionX, lResolutionY);
    // One bad strip discards the whole page: the slot is emptied, the id released and *pbyId set
    // to 0. The caller must have a new id assigned before sending more strips.
    if (pair.Failed()) {
        KVLOG(1, "Reset JpegCrop: IsRearSide=%ld, msg=%ld, lStatus=%ld\n", lIsRearSide, pair.message, pair.status);
        jpgKVReset(pbyId, 0);
    }
    KVSetStatus(pStatus, pair.status);
    return pair.message;
}
