/*
 * Reads from a command block which way its data goes and how long it is; the opcode decides where
 * the length stands and how many bytes it takes.
 */
#include "sim/command_block.h"

#include "driver/io/DataTypeCode.h"

namespace kqsim {

DataPhase PhaseOf(const uint8_t *c)
{
    switch (c[0]) {
    case kOpRequestSense: return {Direction::ToHost, c[10]};
    // Byte 9 sets the direction; the length is in byte 10 either way.
    case kOpMediaCheck: return {c[9] == kMediaCheckOut ? Direction::ToDevice : Direction::ToHost, c[10]};
    case kOpInquiry: return {Direction::ToHost, ReadBE16(c + 9)};
    case kOpSetWindow: return {Direction::ToDevice, ReadBE24(c + 8)};
    case kOpRead: return {Direction::ToHost, ReadBE32(c + 7)};
    case kOpSend: return {Direction::ToDevice, ReadBE32(c + 7)};
    default: return {};
    }
}

bool DataBeginsWithControlId(const CommandView &command)
{
    return command.Opcode() != kOpRead || DataPhaseCarriesControlId(command.DataType());
}

}  // namespace kqsim
