// The parts of the IO thread, each in its own file, over the job state of
// IOThreadJob.h. A failed device step throws IOThreadFailure.
#pragma once

#include <cstdint>

struct IOThreadJob;

// Once per job: tune length, JPEG tables, calibration, colour matrix,
// gamma, backing plate and padding values (IOThreadPrepare.cpp).
void PrepareIOJob(IOThreadJob &job);

// The shading calibration; a failure throws the current stage with the IO
// object's code, else the code the calibration stored (memory, or
// calibration information it refused).
void CalibrateOrThrow(IOThreadJob &job);

// Sends the window descriptor of the device scan parameter again, and the
// tune-length blocks after it; throws the current stage on failure.
void SendWindowAgain(IOThreadJob &job, const char *line);
void SendTuneLength(IOThreadJob &job);

// The pages of the job, up to the one that ends it (IOThreadPage.cpp).
void RunIOPages(IOThreadJob &job);
// The throttle before a page: waits while the front IO pipe holds too much.
void ThrottleFrontPipe(IOThreadJob &job);

// The read loop of one page (IOThreadRead.cpp).
void ReadIOPage(IOThreadJob &job);

// What the end of a read turned out to be, and what it does to the page
// (IOThreadEnds.cpp).
enum class IOReadOutcome { Data, EndOfPage, EndOfScanMark, EndOfFile, Failed };
IOReadOutcome ClassifyRead(IOThreadJob &job, bool ok, long code, uint32_t readSize, uint32_t *effective);
void OnPageEnd(IOThreadJob &job, IOReadOutcome outcome, uint32_t readSize, uint32_t effective);
void OnEndOfFile(IOThreadJob &job, uint32_t effective);
void OnPlainData(IOThreadJob &job, uint32_t readSize);
void OnFailedRead(IOThreadJob &job);
// The Trelix rules after an end packet of a side.
void AfterTrelixEnd(IOThreadJob &job);

// After the read loop: end reason, release, media check, closing packets.
// True when the job ended with this page (IOThreadEndPage.cpp).
bool EndIOPage(IOThreadJob &job);

// A media check that failed after the previous page (IOThreadFailure.cpp):
// goes on for the conditions reported as messages, else throws stage 1.
void ApplyMediaCheckFailure(IOThreadJob &job);
// The stage handler: withdraws the paper and closes the job.
void FailIOJob(IOThreadJob &job, const struct IOThreadFailure &failure);

// Throws the current stage with the IO object's code (or `fallback` when
// the step left none).
[[noreturn]] void ThrowIOStage(IOThreadJob &job, long fallback = 0);
