// The parts of the page end: reading a side's packets up to its release-
// unit packet, the front page end, the rear page end of a two-pipe duplex
// sheet, and the decision whether the job goes on. Internal to the page
// end's files.
#pragma once

#include <cstdint>

#include "driver/scan/pipe/PipePacket.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;
class CExtPipe;

struct PageEndState {
    CScannerManagerScannerItem *item = nullptr;
    SCANPARAMETER_UNION ap{};
    SCANPARAMETER_UNION dev{};
    int result = 1;          // 1 a good page, 0 a failed one
    bool blStatus = false;   // a status was seen
    bool blMessage = false;  // a message was seen
    bool blPacket = false;   // a release-unit packet was read
    PipePacketHeader release{};
    bool blPipeFailed = false;

    bool SeparateRearPackets() const;  // the rear has packets of its own (blRearPackets)
    bool Cancelled() const;
};

// Decides at a release-unit packet whether the side's reading stops.
using ReleaseDecision = bool (*)(PageEndState &e, const PipePacketHeader &release);

// Reads a side's headers up to the release-unit packet at which `stop`
// says so. Image packets bring their status or message into the record;
// page marks count a page out of `countPipe`; payloads are skipped (on the
// rear read pipe too when skipRear says so). False when a pipe failed.
bool ReadToReleaseUnit(PageEndState &e, uint32_t side, CExtPipe *pipe, CExtPipe *countPipe, const char *prefix,
                       bool frontBytes, ReleaseDecision stop);
// Reads and drops a pipe's packets up to a release-unit packet (one with
// blJobFinished when finishedOnly), skipping payloads on both read pipes
// when both is set. The packet is returned in *release; the first status an
// image packet carried on the way in *imageStatus, when asked for (0 when
// none did).
bool DiscardToReleaseUnit(CScannerManagerScannerItem *item, uint32_t side, bool finishedOnly, bool both,
                          PipePacketHeader *release, int32_t *imageStatus = nullptr);

// The release-unit packet's codes into the record (status fails the page).
void TakeReleaseCodes(PageEndState &e);
// A multi-feed message in a one-sided job: KQStopScan reports it.
void NoteSimplexMultiFeedMessage(PageEndState &e);
// dwEndingPage under the job lock.
void SetEndingPage(CScannerManagerScannerItem *item, const char *logLine);
// The page count the limits compare: dwEOFPageCount in the EOF flow.
uint32_t PageCount(const CScannerManagerScannerItem *item);
bool AtPageLimit(const PageEndState &e);

void FrontPageEnd(PageEndState &e);
void RearPageEnd(PageEndState &e);
