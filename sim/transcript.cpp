/*
 * Turns one recorded command into a single readable line for test output. The line grows from left
 * to right: index and command name, an opcode-specific detail, the data phase, the answer, and
 * last the injected fault if there was one. The helpers append to the same string, so the order of
 * the calls is the order of the text.
 */
#include "sim/transcript.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "driver/io/DataTypeCode.h"

namespace kqsim {

namespace {

void Append(std::string *line, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a fixed buffer, so one call adds at most 159 characters and anything longer is cut.
// Text of unknown length is better added with += directly.
void Append(std::string *line, const char *format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *line += text;
}

const char *FaultName(FaultKind kind)
{
    // Without a default case the compiler can warn about a newly added kind; the "?" below covers
    // values outside the enumerators.
    switch (kind) {
    case FaultKind::Sense: return "sense";
    case FaultKind::WrongControlIdInData: return "wrong control id in the data";
    case FaultKind::WrongControlIdInStatus: return "wrong control id in the status";
    case FaultKind::UndefinedStatus: return "undefined status";
    case FaultKind::Delay: return "delay";
    case FaultKind::DropConnection: return "dropped connection";
    }
    return "?";
}

void AppendSense(std::string *line, const SenseCondition &c)
{
    if (const NamedCondition *named = FindNamedCondition(c))
        *line += named->szText;
    else
        Append(line, "sense key %u, code 0x%02X/0x%02X", c.bSenseKey, c.bAsc, c.bAscq);
    if (c.dwInfo != 0) Append(line, ", %" PRIu32 " valid bytes", c.dwInfo);
}

void AppendPhase(std::string *line, const TranscriptEntry &e)
{
    // The inbound figure is the length the command asked for, while the outbound one counts the
    // payload bytes that really came. A read of 65536 bytes that stopped early still shows 65536
    // here.
    DataPhase phase = PhaseOf(e.bCommand);
    if (phase.direction == Direction::ToHost) Append(line, ", %" PRIu32 " bytes in", phase.length);
    if (phase.direction == Direction::ToDevice) Append(line, ", %zu bytes out", e.payload.size());
}

}  // namespace

const char *CommandName(uint8_t opcode)
{
    switch (opcode) {
    case kOpRequestSense: return "request sense";
    case kOpMediaCheck: return "media check";
    case kOpInquiry: return "inquiry";
    case kOpReserveUnit: return "reserve unit";
    case kOpReleaseUnit: return "release unit";
    case kOpSetWindow: return "set window";
    case kOpRead: return "read";
    case kOpSend: return "send";
    default: return "unknown command";
    }
}

std::string DescribeTranscriptEntry(const TranscriptEntry &e)
{
    CommandView command = e.Command();
    std::string line;
    Append(&line, "#%" PRIu32 " %s", e.dwIndex, CommandName(command.Opcode()));
    switch (command.Opcode()) {
    case kOpRead:
    case kOpSend: {
        // The lookup is made for the command's own direction. A type with no row still shows its
        // code, followed by "unknown data type".
        const DataTypeRow *row = FindDataType(command.DataType(), command.Opcode() == kOpRead ? kDataRead : kDataSend);
        Append(&line, " 0x%02X (%s)", command.DataType(), row != nullptr ? row->szCarries : "unknown data type");
        break;
    }
    case kOpInquiry: Append(&line, " page %u", command.bytes[4]); break;
    case kOpMediaCheck: Append(&line, " kind %u", command.bytes[9]); break;
    case kOpReserveUnit:
    case kOpReleaseUnit: Append(&line, " %u", command.bytes[11]); break;
    case kOpRequestSense:
    case kOpSetWindow: break;
    default: Append(&line, " 0x%02X", command.Opcode()); break;
    }
    AppendPhase(&line, e);

    line += " -> ";
    // Status bytes are looked at only when an answer went out; the fault note at the end is added
    // either way.
    if (!e.blAnswered) {
        line += "no answer: the connection dropped";
    } else {
        const uint8_t status = e.bStatus[2];
        if (status == kStatusGood)
            line += "good";
        else if (status == kStatusCheckCondition)
            line += "check condition";
        else
            Append(&line, "status 0x%02X", status);
        // The first two status bytes echo the command's control id, so the id is printed only when
        // it differs.
        if (ReadBE16(e.bStatus) != command.ControlId()) Append(&line, " with control id 0x%04X", ReadBE16(e.bStatus));
        // A request sense can end with good status and still have a condition to show, because the
        // condition is the content of its record.
        if (e.sense && (status == kStatusCheckCondition || command.Opcode() == kOpRequestSense)) {
            line += ": ";
            AppendSense(&line, *e.sense);
        }
    }
    if (e.injected) Append(&line, " [fault: %s]", FaultName(*e.injected));
    return line;
}

}  // namespace kqsim
