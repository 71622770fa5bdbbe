/*
 * Builds each pipe packet from a zeroed header that already carries the job's ADF status, then
 * lets the packet's writer fill in its own fields. A payload follows in the same pipe only when
 * its header went in, so a reader does not get bytes without the header that announces them. The
 * job is changed in one place only: an image packet can use up its pending message.
 */
#include "driver/scan/io_thread/IOThreadPackets.h"

#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

PipePacketHeader HeaderOf(const IOThreadJob &job, PipePacketType type)
{
    PipePacketHeader h{};
    h.dwPacketType = type;
    h.bADFStatus = job.adfStatus;
    return h;
}

}  // namespace

bool WriteHeader(CExtPipe *pipe, const PipePacketHeader &header)
{
    // A pipe whose reader is gone fails its writes: what was meant for it
    // is dropped, and the thread still goes on to its end.
    return pipe->Write(sizeof header, reinterpret_cast<const uint8_t *>(&header));
}

void WriteImagePacket(IOThreadJob &job, CExtPipe *pipe, const IOImagePacket &packet)
{
    PipePacketHeader h = HeaderOf(job, PipePacket_Image);
    h.dwSize = packet.size;
    h.dwEffectiveSize = packet.effective;
    h.lStatusLong = packet.status;
    h.blLastImagePacket = packet.last ? 1 : 0;
    h.blJobFinished = packet.jobFinished ? 1 : 0;
    // The message is taken once: of two packets written in a row, the second carries 0. A packet
    // meant for both pipes would therefore show it in the first pipe only.
    if (packet.withMessage) {
        h.lMessageStatusLong = job.pendingMessage;
        job.pendingMessage = 0;
    }
    if (WriteHeader(pipe, h) && packet.size != 0) pipe->Write(packet.size, packet.data);
    // This does not depend on the front write: the rear bytes go out even when the front header
    // failed.
    if (packet.rearData != nullptr && packet.size != 0 && job.rear != nullptr)
        job.rear->Write(packet.size, packet.rearData);
}

void WriteImageInfoPacket(IOThreadJob &job, CExtPipe *pipe)
{
    PipeImageInfo info{};
    info.dwImageWidth = job.io.dwImageWidth;
    info.dwImageHeight = job.io.dwImageHeight;
    info.dwImageSize = job.io.dwImageSize;
    info.wImageJPEGDRI = job.io.wImageJPEGDRI;
    info.dwImageBytesPerLine = job.io.dwSenseExtra;
    info.dwImageScanMode = job.io.dwImageScanMode;
    std::memcpy(info.bQuantTables, job.quantTables, sizeof info.bQuantTables);
    PipePacketHeader h = HeaderOf(job, PipePacket_ImageInfo);
    h.dwSize = sizeof info;
    if (WriteHeader(pipe, h)) pipe->Write(sizeof info, reinterpret_cast<const uint8_t *>(&info));
}

void WriteEndPacket(IOThreadJob &job, CExtPipe *pipe, PipePacketType type, int32_t message)
{
    PipePacketHeader h = HeaderOf(job, type);
    h.lMessageStatusLong = message;
    WriteHeader(pipe, h);
    // The page counts even when the header could not be written.
    pipe->IncreasePageCount();
}

void WriteReleaseUnitPacket(IOThreadJob &job, CExtPipe *pipe, int32_t status, int32_t message, bool jobFinished,
                            uint8_t adfStatus)
{
    PipePacketHeader h = HeaderOf(job, PipePacket_ReleaseUnit);
    // Replaces the status HeaderOf put in; a job that ends between two sheets passes 0 here.
    h.bADFStatus = adfStatus;
    h.lStatusLong = status;
    h.lMessageStatusLong = message;
    h.blJobFinished = jobFinished ? 1 : 0;
    WriteHeader(pipe, h);
}
