// The end of a page after the IO thread's read loop: whether the job goes
// on, the release of the unit, the media check and the closing packets.
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/io/IoObject.h"
#include "driver/scan/io_thread/IOThreadJob.h"
#include "driver/scan/io_thread/IOThreadPackets.h"
#include "driver/scan/io_thread/IOThreadSteps.h"

namespace {

struct PageDecision {
    bool jobEnds = false;
    bool mediaCheck = false;
    const char *reason = nullptr;
    bool finalReason = false;  // a failure found after the release does not replace it
};

// The first condition that matches wins, so the order is the rule. An EOS page comes first: it
// neither ends the job here nor asks for a media check, even when it is the last of jobPages.
PageDecision Decide(IOThreadJob &job)
{
    PageDecision d;
    const auto end = [&d](const char *why) {
        d.jobEnds = true;
        d.reason = why;
    };
    if (job.ends.eos) {
        d.reason = "EOS scan next without media check";
    } else if (!job.modes.adf) {
        end("Not ADF mode");
    } else if (job.ends.multiFeedForwarded && !job.modes.multiFeedAsMessage) {
        end("Stop for Multi feed");
        d.finalReason = true;
        // The read itself may have passed as a plain page end, so the page is marked failed here;
        // WriteClosingPackets then reports the multi-feed as a status, not as a message.
        job.lastReadOk = false;
    } else if (!job.lastReadOk) {
        d.jobEnds = true;  // the reason comes after the release
    } else if (job.cancelNoted) {
        end("(User/IoError) Cancel");
    } else if (job.jobPages != 0 && job.page == job.jobPages) {
        end("till max scan count");
    } else if (job.modes.continuous) {
        end("Continuous scan end job");
    } else {
        d.mediaCheck = true;
    }
    return d;
}

// A job that ends is always released. Otherwise page-step scanning holds the unit across a sheet
// unless each page has its own release: page 1 skips it, page 2 releases.
bool SkipsRelease(const IOThreadJob &job, const PageDecision &d)
{
    if (d.jobEnds) return false;
    const bool continuousUnit = job.modes.continuous && job.FeatureOn(kFeature11_ContinuousUnitPerPage) &&
                                job.FeatureOn(kFeature20_ContinuousReleasePerPage);
    const bool stepFront = job.modes.pageStep && !job.modes.releaseEachPage && job.page % 2 == 1;
    return continuousUnit || stepFront;
}

// The release turns some device conditions into messages; the others
// fail the page.
void ReleaseUnit(IOThreadJob &job, PageDecision &d)
{
    if (SkipsRelease(job, d)) return;
    const bool cancelled = job.cancelNoted || job.hardwareCancel;
    // A read-back job uses link 3 even when cancelled; link 1 needs both the feature and a cancel.
    const uint8_t link = job.modes.startRead ? 3 : (job.FeatureOn(kFeature61_CancelAtOnce) && cancelled ? 1 : 0);
    DbgPrintf(1, "IOThread: Release unit Control link = %d", link);
    if (job.io.ReleaseUnit(link)) return;
    const long code = job.io.lErrorCode;
    if (code == KQ_ERR_MULTIFEED) {
        DbgPrintf(1, "IOThread: Get multi feed in Release unit");
        // As a message the condition leaves the page good and travels in the release-unit packet.
        // As an error it falls through to the failure lines at the end, like any other code.
        if (job.modes.multiFeedAsMessage) {
            job.pendingMessage = KQ_ERR_MULTIFEED;
            DbgPrintf(1, "IOThread: set multi feed message");
            return;
        }
        DbgPrintf(1, "IOThread: treat multi feed as error");
        job.ends.multiFeedForwarded = true;
    } else if (code == KQ_ERR_SKEW) {
        DbgPrintf(1, "IOThread: Get skew in Release unit");
        if (job.modes.skewAsMessage) {
            job.pendingMessage = KQ_ERR_SKEW;
            DbgPrintf(1, "IOThread: set skew message");
            return;
        }
        DbgPrintf(1, "IOThread: treat skew as error");
        job.ends.skewNoted = true;
    }
    job.lastReadOk = false;
    job.failCode = code;
    // EndIOPage sees lastReadOk cleared and ends the job, so the paper state is no longer needed.
    // Feature 21 still forces the check.
    d.mediaCheck = false;
}

void CheckMedia(IOThreadJob &job, PageDecision &d)
{
    // The odd page of a page-step sheet keeps the ADF status it had.
    if (job.modes.pageStep && job.page % 2 == 1) {
        d.mediaCheck = false;
    } else if (job.ends.eos) {
        // The paper bit is set by hand because no media check follows an EOS mark by default;
        // without it EndIOPage would end the job for want of paper.
        job.adfStatus = 1;
        d.mediaCheck = false;
    } else {
        job.adfStatus = 0;
    }
    if (!job.FeatureOn(kFeature21_MediaCheckEachPage) && !d.mediaCheck) return;
    uint8_t status[5] = {};
    const bool ok = job.io.MediaCheck(status, sizeof status, 0);
    job.adfStatus = status[4];
    if (ok) return;
    DbgPrintf(1, "IOThread: Get error in Media Check and push error to next page.");
    // The failure is only recorded. lastReadOk stays as it was, so this page closes on its own
    // result and ApplyMediaCheckFailure deals with the code later.
    job.mediaCheckOk = false;
    job.mediaCheckCode = job.io.lErrorCode;
}

// Packets go out in a fixed order: the abort status of a user cancel, an EOP if reading wrote
// none, then the release-unit packet that carries the page's result and the job-finished mark.
void WriteClosingPackets(IOThreadJob &job, const PageDecision &d)
{
    if (job.cancelNoted && !job.ioErrorCancel) {
        IOImagePacket p;
        p.status = KQ_ERR_READ_ABORT;
        p.jobFinished = d.jobEnds;
        p.withMessage = false;
        job.ToClosingPipes([&](CExtPipe *pipe) { WriteImagePacket(job, pipe, p); });
    }
    if (!job.ends.eop) {
        job.ToClosingPipes([&](CExtPipe *pipe) { WriteEndPacket(job, pipe, PipePacket_EOP); });
    }
    int32_t status = 0, message = job.pendingMessage;
    // Cleared once taken, so that the message is not repeated with the next page.
    job.pendingMessage = 0;
    const IOThreadModes &m = job.modes;
    // A good page has status 0 and at most a message: a forwarded multi-feed sent as a message
    // gives status 0 and message KQ_ERR_MULTIFEED. A failed page has a nonzero status, and
    // multi-feed outranks skew in both cases.
    if (job.lastReadOk) {
        if (job.ends.multiFeedForwarded && m.multiFeedAsMessage)
            message = KQ_ERR_MULTIFEED;
        else if (job.ends.skewNoted && m.skewAsMessage)
            message = KQ_ERR_SKEW;
    } else if (job.ends.multiFeedForwarded && !m.multiFeedAsMessage) {
        status = KQ_ERR_MULTIFEED;
    } else if (job.ends.skewNoted && !m.skewAsMessage) {
        status = KQ_ERR_SKEW;
    } else {
        status = static_cast<int32_t>(job.failCode != 0 ? job.failCode : long{KQ_ERR_SYSTEM});
    }
    job.ToClosingPipes(
        [&](CExtPipe *pipe) { WriteReleaseUnitPacket(job, pipe, status, message, d.jobEnds, job.adfStatus); });
}

}  // namespace

// The order matters: the release depends on whether the job ends, a failed release cancels the
// media check, and the closing packets need the outcome of both. Returns true when no further page
// follows.
bool EndIOPage(IOThreadJob &job)
{
    PageDecision d = Decide(job);
    ReleaseUnit(job, d);
    CheckMedia(job, d);
    // Bit 0 of the status means paper: a checked status of 0 ends the job after this page, while 1
    // lets it go on.
    if (job.lastReadOk && !d.jobEnds && (job.adfStatus & 0x1) == 0) {
        d.jobEnds = true;
        d.reason = "No paper in ADF";
    }
    if (!job.lastReadOk) {
        d.jobEnds = true;
        if (!d.finalReason) d.reason = "Have Error (After Release)";
    }
    if (d.jobEnds) DbgPrintf(1, "IOTHREAD: Do End Job , Reason=%s", d.reason);
    WriteClosingPackets(job, d);
    return d.jobEnds;
}
