// The simulated scanner on its own: what it answers to each command block,
// its profile-built inquiry record, its fault script and transcript, and the
// in-process wire's byte-stream behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "sim/command_block.h"
#include "sim/fault_script.h"
#include "sim/inprocess_link.h"
#include "sim/scanner_model.h"
#include "sim/scanner_profile.h"

using ::testing::Each;
using ::testing::ElementsAre;
using namespace kqsim;

namespace {

using Block = std::array<uint8_t, kCommandBlockSize>;

// The initialiser leaves the other bytes zero. The id is in bytes 1 and 2, the data type in 3 and
// 4, the length in 7 to 10, all big-endian. The default id is why answers below are expected to
// start with 0x12, 0x34.
Block ReadBlock(uint16_t type, uint32_t length, uint16_t id = 0x1234)
{
    Block b = {kOpRead};
    WriteBE16(&b[1], id);
    WriteBE16(&b[3], type);
    WriteBE32(&b[7], length);
    return b;
}

// A send block has the same layout as a read; only the operation code differs.
Block SendBlock(uint16_t type, uint32_t length)
{
    Block b = ReadBlock(type, length);
    b[0] = kOpSend;
    return b;
}

// For commands without a data type. A caller that needs a length or a kind writes bytes 9 and 10
// afterwards.
Block Simple(uint8_t opcode, uint8_t byte11 = 0)
{
    Block b = {opcode, 0x12, 0x34};
    b[11] = byte11;
    return b;
}

struct Answer {
    DeviceReply reply;
    std::vector<uint8_t> data;
};

// Runs one command as a host would. The answer buffer is sized from the block alone and filled
// with 0xCC, so bytes the model fails to write are not mistaken for zeros. The payload's real size
// is passed on, not the announced one, which lets a test send too little.
Answer Exchange(ScannerModel &model, const Block &command, const std::vector<uint8_t> &payload = {})
{
    Answer a;
    DataPhase phase = PhaseOf(command.data());
    a.data.assign(phase.direction == Direction::ToHost ? phase.length : 0, 0xCC);
    a.reply = model.Execute(command.data(), payload.data(), static_cast<uint32_t>(payload.size()), a.data.data());
    return a;
}

// Fetches the sense with a real request sense command, so it uses the condition up: a second call
// returns the next queued one or none. The fields sit at fixed places in the answer, the
// information value being big-endian in bytes 9 to 12.
SenseCondition SenseAfter(ScannerModel &model)
{
    Block rs = Simple(kOpRequestSense);
    rs[10] = kSenseRecordSize;
    Answer a = Exchange(model, rs);
    SenseCondition c;
    c.bResponseCode = a.data[4];
    c.bSenseKey = a.data[5];
    c.bAsc = a.data[7];
    c.bAscq = a.data[8];
    c.dwInfo = ReadBE32(&a.data[9]);
    return c;
}

struct PhaseCase {
    Block command;
    Direction direction;
    uint32_t length;
};

}  // namespace

TEST(CommandBlock, DataPhaseComesFromTheBlockAlone)
{
    // The width of the length field depends on the operation: inquiry uses bytes 9 and 10 (0x0485
    // = 1157), set window 8 to 10, read and send 7 to 10. Byte 11 is never part of it, hence the
    // stray values there. For media check, byte 9 also decides the direction: 2 sends data to the
    // device.
    const PhaseCase cases[] = {
        {{kOpRequestSense, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}, Direction::ToHost, 44},
        {{kOpMediaCheck, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, Direction::ToHost, 5},
        {{kOpMediaCheck, 0, 0, 0, 0, 0, 0, 0, 0, 2, 9, 0}, Direction::ToDevice, 9},
        {{kOpInquiry, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x85, 0}, Direction::ToHost, 1157},
        {{kOpReserveUnit, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, Direction::None, 0},
        {{kOpReleaseUnit, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, Direction::None, 0},
        {{kOpSetWindow, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0}, Direction::ToDevice, 0x010203},
        {{kOpRead, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 7}, Direction::ToHost, 0x01020304},
        {{kOpSend, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}, Direction::ToDevice, 256},
        {{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, Direction::None, 0},
    };
    for (const PhaseCase &c : cases) {
        // The cast prints the operation code as a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(int(c.command[0]));
        DataPhase phase = PhaseOf(c.command.data());
        EXPECT_EQ(phase.direction, c.direction);
        EXPECT_EQ(phase.length, c.length);
    }
}

TEST(ScannerModel, ReadsAreWholeDataPhasesBeginningWithTheEchoedControlId)
{
    ScannerModel model;
    // The first two stored bytes only hold the place of the id: the model overwrites them with the
    // one from the command. The remaining 31 of the 36 bytes requested are zero.
    model.SetReadData(0x43, {0xFF, 0xFF, 7, 8, 9});
    Answer a = Exchange(model, ReadBlock(0x43, 36, 0xBEEF));
    EXPECT_EQ(a.reply.dwDataInLength, 36u);
    EXPECT_THAT(a.reply.bStatus, ElementsAre(0xBE, 0xEF, kStatusGood));
    EXPECT_THAT(std::vector<uint8_t>(a.data.begin(), a.data.begin() + 5), ElementsAre(0xBE, 0xEF, 7, 8, 9));
    EXPECT_THAT(std::vector<uint8_t>(a.data.begin() + 5, a.data.end()), Each(0));

    // Image data is sent as it is, with no id in front.
    for (uint16_t type : {0x00, 0x9A, 0x9B}) {
        // Three stored bytes answer a request for four, so the last one must be a written zero and
        // not the 0xCC left by Exchange.
        model.SetReadData(type, {1, 2, 3});
        Answer image = Exchange(model, ReadBlock(type, 4));
        EXPECT_THAT(image.data, ElementsAre(1, 2, 3, 0)) << type;
    }
    // A block longer than the request is cut to it.
    model.SetReadData(0x61, std::vector<uint8_t>(100, 5));
    EXPECT_EQ(Exchange(model, ReadBlock(0x61, 10)).data.size(), 10u);
}

TEST(ScannerModel, SendsAreKeptByDataTypeAndUnitStateFollowsTheCommands)
{
    ScannerModel model;
    Exchange(model, SendBlock(0x81, 4), {1, 2, 3, 4});
    // A second send of the same type replaces the first instead of being appended, while the count
    // goes on.
    Exchange(model, SendBlock(0x81, 2), {9, 9});
    EXPECT_EQ(model.SentData(0x81), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(model.SendCount(0x81), 2u);
    // A type never sent gives no value at all, which keeps it distinct from a send of zero bytes.
    EXPECT_FALSE(model.SentData(0x82).has_value());

    EXPECT_FALSE(model.IsReserved());
    // The reserve and release values travel in byte 11. Different ones are used so that neither
    // can be mistaken for the other.
    Exchange(model, Simple(kOpReserveUnit, 2));
    EXPECT_TRUE(model.IsReserved());
    EXPECT_EQ(model.LastReserveValue(), 2);
    Exchange(model, Simple(kOpReleaseUnit, 3));
    EXPECT_FALSE(model.IsReserved());
    EXPECT_EQ(model.LastReleaseValue(), 3);

    Block window = Simple(kOpSetWindow);
    // The announced length has to agree with the three payload bytes that follow.
    window[10] = 3;
    Exchange(model, window, {7, 8, 9});
    EXPECT_EQ(model.Window(), (std::vector<uint8_t>{7, 8, 9}));
}

TEST(ScannerModel, RefusesWhatItCannotDo)
{
    ScannerModel model;
    // A data phase shorter than the block announces.
    EXPECT_EQ(Exchange(model, SendBlock(0x81, 4), {1, 2}).reply.bStatus[2], kStatusCheckCondition);
    EXPECT_EQ(SenseAfter(model).bAsc, 0x26);
    // An operation it does not know.
    EXPECT_EQ(Exchange(model, Simple(0x12)).reply.bStatus[2], kStatusCheckCondition);
    EXPECT_EQ(SenseAfter(model).bAsc, 0x20);
    // A data type it was told to refuse; nothing of the send is kept.
    model.RejectDataType(0x85);
    // The payload is complete this time, so the refusal can only come from the data type.
    EXPECT_EQ(Exchange(model, SendBlock(0x85, 1), {1}).reply.bStatus[2], kStatusCheckCondition);
    EXPECT_FALSE(model.SentData(0x85).has_value());
    // A command with another control id than the expected one.
    model.ExpectControlId(0x1234);
    // The two reads differ in nothing but the id, and the second shows that a refusal does not
    // block later commands.
    EXPECT_EQ(Exchange(model, ReadBlock(0x43, 36, 0x4321)).reply.bStatus[2], kStatusCheckCondition);
    EXPECT_EQ(Exchange(model, ReadBlock(0x43, 36, 0x1234)).reply.bStatus[2], kStatusGood);
}

TEST(ScannerModel, SenseIsThePendingOneThenTheQueueThenNone)
{
    ScannerModel model;
    model.QueueSense(NoPaper());
    model.QueueSense(EndOfPage(77));
    // Commands count from 0 and queueing is not a command, so this hits the reserve below. Its
    // skew becomes the pending condition and is reported ahead of the two queued earlier, which
    // then follow in the order they were queued.
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Report(Skew())});
    Exchange(model, Simple(kOpReserveUnit));
    EXPECT_EQ(SenseAfter(model).bAscq, 0x1C);
    EXPECT_EQ(SenseAfter(model).bAscq, 0x03);
    SenseCondition eop = SenseAfter(model);
    EXPECT_EQ(eop.bAscq, 0x04);
    EXPECT_EQ(eop.dwInfo, 77u);
    // With nothing left the model still returns a well-formed record: response code 0x70 with key
    // and code zero.
    SenseCondition none = SenseAfter(model);
    EXPECT_EQ(none.bResponseCode, 0x70);
    EXPECT_EQ(none.bSenseKey, 0);
    EXPECT_EQ(none.bAsc, 0);

    // A check condition's sense that nobody reads is gone with the next command.
    model.AddFault({FaultTrigger::AtCommand(model.CommandCount()), FaultAction::Report(PaperJam())});
    Exchange(model, Simple(kOpReserveUnit));
    // This command succeeds, and by doing so discards the paper jam left by the reserve before it.
    Exchange(model, Simple(kOpReleaseUnit));
    EXPECT_EQ(SenseAfter(model).bAsc, 0);
}

TEST(FaultScript, TriggersCountSkipsAndTimes)
{
    ScannerModel model;
    // The second and third reads of type 0 fail; sends of type 0 never.
    model.AddFault({FaultTrigger::OnRead(0x00), FaultAction::Report(PaperJam()), /*skip=*/1, /*times=*/2});
    // Command 5 has a wrong status id; an earlier fault in the script wins
    // when both match.
    model.AddFault({FaultTrigger::AtCommand(5), FaultAction::Of(FaultKind::WrongControlIdInStatus)});
    // Both faults match command 5. The one added first is applied, so the status code stays good
    // and 0x40 never appears.
    model.AddFault({FaultTrigger::AtCommand(5), FaultAction::Status(0x40)});

    std::vector<uint8_t> status;
    // Notes 0 for a good answer and 1 for a bad status code or a wrong first id byte. The position
    // in the list is the command's number, which the AtCommand triggers rely on.
    auto run = [&](const Block &b, const std::vector<uint8_t> &payload = {}) {
        Answer a = Exchange(model, b, payload);
        status.push_back(a.reply.bStatus[2] == kStatusGood && a.reply.bStatus[0] == 0x12 ? 0 : 1);
    };
    // This read uses up the skip. The send after it does not match OnRead and so changes neither
    // the skip nor the times left.
    run(ReadBlock(0x00, 8));       // 0: passes (skipped)
    run(SendBlock(0x00, 1), {1});  // 1: a send, not a read
    run(ReadBlock(0x00, 8));       // 2: fails
    run(ReadBlock(0x00, 8));       // 3: fails
    run(ReadBlock(0x00, 8));       // 4: passes (times used up)
    run(Simple(kOpReserveUnit));   // 5: wrong id in status
    run(Simple(kOpReserveUnit));   // 6: passes
    EXPECT_THAT(status, ElementsAre(0, 0, 1, 1, 0, 1, 0));

    std::vector<TranscriptEntry> seen = model.Transcript();
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[2].injected, FaultKind::Sense);
    EXPECT_EQ(seen[5].injected, FaultKind::WrongControlIdInStatus);
    // Only the id bytes of the status are wrong; a host that looks at the code alone would take
    // the command as done.
    EXPECT_EQ(seen[5].bStatus[2], kStatusGood);
    EXPECT_FALSE(seen[6].injected.has_value());
    EXPECT_EQ(seen[1].payload, std::vector<uint8_t>{1});
}

TEST(FaultScript, EachKindShapesTheAnswer)
{
    ScannerModel model;
    model.SetReadData(0x60, std::vector<uint8_t>(36, 4));
    // The current count is the number of the next command, so each fault is aimed at the read
    // issued right here, however many commands came before.
    auto answer = [&](FaultAction action) {
        model.AddFault({FaultTrigger::AtCommand(model.CommandCount()), action});
        return Exchange(model, ReadBlock(0x60, 36));
    };
    Answer sense = answer(FaultAction::Report(Busy()));
    EXPECT_EQ(sense.reply.bStatus[2], kStatusCheckCondition);
    // A failed read still carries its whole data phase, so a host that reads the announced length
    // stays in step with the device.
    EXPECT_EQ(sense.reply.dwDataInLength, 36u);
    // The stored fours must not show through in a failed read; everything after the two id bytes
    // is zero.
    EXPECT_THAT(std::vector<uint8_t>(sense.data.begin() + 2, sense.data.end()), Each(0));
    EXPECT_EQ(SenseAfter(model).bAsc, 0x90);

    Answer data = answer(FaultAction::Of(FaultKind::WrongControlIdInData));
    // The wrong id is the right one with its bits inverted: 0x12 becomes 0xED and 0x34 becomes
    // 0xCB. The data behind it and the id in the status are untouched.
    EXPECT_THAT(std::vector<uint8_t>(data.data.begin(), data.data.begin() + 3), ElementsAre(0xED, 0xCB, 4));
    EXPECT_THAT(data.reply.bStatus, ElementsAre(0x12, 0x34, 0));

    Answer status = answer(FaultAction::Of(FaultKind::WrongControlIdInStatus));
    EXPECT_THAT(status.reply.bStatus, ElementsAre(0xED, 0xCB, 0));

    Answer undefined = answer(FaultAction::Status(0x22));
    EXPECT_EQ(undefined.reply.bStatus[2], 0x22);

    Answer delayed = answer(FaultAction::Pause(250));
    EXPECT_EQ(delayed.reply.dwDelayMs, 250u);
    EXPECT_EQ(delayed.reply.bStatus[2], kStatusGood);

    Answer dropped = answer(FaultAction::Of(FaultKind::DropConnection));
    EXPECT_TRUE(dropped.reply.blDropConnection);
    // The command is still in the transcript, marked as not answered.
    EXPECT_FALSE(model.Transcript().back().blAnswered);
}

TEST(ScannerModel, HandlerAnswersItsDataType)
{
    class Counter : public DataTypeHandler {
    public:
        std::optional<SenseCondition> Read(const CommandView &, uint8_t *data, uint32_t length) override
        {
            std::memset(data, 0xAA, length);
            // No value means success. The second read reports an end of page, which the model
            // turns into a check condition and the sense read below.
            return ++reads == 2 ? std::optional<SenseCondition>(EndOfPage(3)) : std::nullopt;
        }
        std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *, uint32_t length) override
        {
            sent += length;
            lastType = command.DataType();
            return std::nullopt;
        }
        int reads = 0;
        uint32_t sent = 0;
        uint16_t lastType = 0;
    } counter;
    ScannerModel model;
    // The model is given a pointer. The handler is declared before the model and is therefore
    // destroyed after it.
    model.SetHandler(0x69, &counter);
    Answer first = Exchange(model, ReadBlock(0x69, 5));
    // The handler fills everything it is given with 0xAA, yet the echoed id still stands in front.
    EXPECT_THAT(first.data, ElementsAre(0x12, 0x34, 0xAA, 0xAA, 0xAA));
    EXPECT_EQ(Exchange(model, ReadBlock(0x69, 5)).reply.bStatus[2], kStatusCheckCondition);
    EXPECT_EQ(SenseAfter(model).dwInfo, 3u);
    Exchange(model, SendBlock(0x69, 3), {1, 2, 3});
    EXPECT_EQ(counter.sent, 3u);
    // A handler takes the place of the model's own store, so nothing is kept for the type.
    EXPECT_FALSE(model.SentData(0x69).has_value());
    model.SetHandler(0x69, nullptr);
    // With the handler gone the read falls back to the stored data. None was set, so the byte
    // after the id is zero.
    EXPECT_EQ(Exchange(model, ReadBlock(0x69, 5)).data[2], 0);
}

TEST(ScannerModel, MediaCheckAnswersByKind)
{
    ScannerModel model;
    model.SetMediaStatus(0x40);
    Block paper = Simple(kOpMediaCheck);
    paper[10] = 5;
    // With byte 9 at zero the answer is the short form: the id, two zeros and the media status in
    // the last of five bytes.
    EXPECT_THAT(Exchange(model, paper).data, ElementsAre(0x12, 0x34, 0, 0, 0x40));
    model.SetMediaRecord(3, {0, 0, 0, 0, 9});
    Block sensors = Simple(kOpMediaCheck);
    // Byte 9 picks the record and byte 10 gives the length. Offsets in a record count from the
    // start of the answer, id included, so its fifth byte arrives at index 4.
    sensors[9] = 3;
    sensors[10] = 36;
    Answer a = Exchange(model, sensors);
    EXPECT_EQ(a.data.size(), 36u);
    EXPECT_EQ(a.data[4], 9);
}

TEST(ScannerProfile, RecordIsLaidOutFromTheProfile)
{
    ScannerProfile p = DefaultScannerProfile();
    p.head[98] = 0x40;
    p.bFlatbedPairCount = 1;
    p.flatbedPairs[0] = {1200, 1200};
    p.bHalftoneCount = 2;
    p.bHalftones[0] = 7;
    p.bHalftones[1] = 9;
    p.ext[6] = 0x81;
    uint8_t r[kInquiryRecordSize];
    BuildInquiryRecord(p, r);

    EXPECT_EQ(r[2], 2);
    EXPECT_EQ(ReadBE16(r + 3), kInquiryRecordSize);
    EXPECT_EQ(r[98], 0x40);
    // The words at 8, 10 and 12 are big-endian offsets from the start of the record to
    // zero-terminated strings.
    EXPECT_STREQ(reinterpret_cast<const char *>(r + ReadBE16(r + 8)), "KQSIM");
    EXPECT_STREQ(reinterpret_cast<const char *>(r + ReadBE16(r + 10)), "Simulated Duplex ADF");
    EXPECT_STREQ(reinterpret_cast<const char *>(r + ReadBE16(r + 12)), "1.00");
    const uint8_t *pairs = r + ReadBE16(r + 64);
    EXPECT_EQ(pairs[0], 7);
    EXPECT_EQ(ReadBE16(pairs + 1), 75);
    // The list is a count followed by pairs of two big-endian words. The seventh pair starts at 1
    // + 4 * 6 = 25, and its second word is 2 further on.
    EXPECT_EQ(ReadBE16(pairs + 1 + 4 * 6 + 2), 600);
    EXPECT_THAT(std::vector<uint8_t>(r + ReadBE16(r + 66), r + ReadBE16(r + 66) + 3), ElementsAre(2, 7, 9));
    EXPECT_EQ(ReadBE16(r + 68), 0);  // no second list

    // The top bit of byte 125 announces the extension. It is asserted first because the offset at
    // 126 is followed next.
    ASSERT_TRUE(r[125] & 0x80);
    const uint8_t *ext = r + ReadBE16(r + 126);
    // The extension's own length is little-endian, unlike the offsets around it. The offset at ext
    // + 4 counts from the start of the record, not of the extension.
    EXPECT_EQ(ext[0] | ext[1] << 8, 8);
    EXPECT_EQ(ext[6], 0x81);
    const uint8_t *flatbed = r + ReadBE16(ext + 4);
    EXPECT_EQ(flatbed[0], 1);
    EXPECT_EQ(ReadBE16(flatbed + 1), 1200);

    // Patches come last and may put anything anywhere.
    PatchInquiryBE16(&p, 126, 0xFFFF);
    // The record has 1157 bytes, so 1156 is the last index that a patch can reach.
    PatchInquiry(&p, 1156, 0x77);
    PatchInquiry(&p, 1157, 0x11);  // outside the record: ignored
    // Patches are kept in the profile and applied when a record is built. The one at 126 therefore
    // replaces the offset computed by the builder.
    BuildInquiryRecord(p, r);
    EXPECT_EQ(ReadBE16(r + 126), 0xFFFF);
    EXPECT_EQ(r[1156], 0x77);
}

TEST(ScannerProfile, InquiryOfPageZeroSendsTheRecordOthersAreRefused)
{
    ScannerProfile p = DefaultScannerProfile();
    p.head[120] = 0x10;
    ScannerModel model(p);
    Block inquiry = Simple(kOpInquiry);
    // Asks for more than the record holds; the answer keeps the requested length and is filled up
    // with zeros.
    WriteBE16(&inquiry[9], 1200);
    Answer a = Exchange(model, inquiry);
    EXPECT_EQ(a.data.size(), 1200u);
    EXPECT_EQ(a.data[120], 0x10);
    EXPECT_THAT(std::vector<uint8_t>(a.data.begin() + kInquiryRecordSize, a.data.end()), Each(0));
    // Byte 4 selects the page. Nothing else in the block changes, so the page alone causes the
    // refusal.
    inquiry[4] = 1;
    EXPECT_EQ(Exchange(model, inquiry).reply.bStatus[2], kStatusCheckCondition);
}

TEST(InProcessLink, UnreadBytesStayAheadOfTheNextAnswer)
{
    ScannerModel model;
    model.SetReadData(0x43, std::vector<uint8_t>(36, 0x55));
    InProcessLink link(model);
    // The link refuses commands until Connect has been called.
    EXPECT_FALSE(link.SendCommand(ReadBlock(0x43, 36).data()));
    link.Connect();
    Block read = ReadBlock(0x43, 36);
    ASSERT_TRUE(link.SendCommand(read.data()));
    uint8_t data[36];
    // Read less than the device sends, and skip the status.
    ASSERT_TRUE(link.Receive(data, 10));
    Block reserve = Simple(kOpReserveUnit);
    ASSERT_TRUE(link.SendCommand(reserve.data()));
    uint8_t status[3];
    ASSERT_TRUE(link.Receive(status, 3));
    EXPECT_THAT(status, ElementsAre(0x55, 0x55, 0x55));  // still the old data, out of step
    // Nothing to read once the stream is empty and nothing is pending.
    uint8_t rest[64];
    // 26 old bytes and the 3 status bytes of the reserve are left, too few for 64. The failed call
    // also empties the stream, as the one-byte read after it shows.
    EXPECT_FALSE(link.Receive(rest, 64));
    EXPECT_FALSE(link.Receive(rest, 1));
    // Data to a device that expects none is refused.
    EXPECT_FALSE(link.SendData(rest, 4));
}

TEST(InProcessLink, DroppedConnectionStaysDown)
{
    ScannerModel model;
    model.AddFault({FaultTrigger::AtCommand(0), FaultAction::Of(FaultKind::DropConnection)});
    InProcessLink link(model);
    link.Connect();
    Block reserve = Simple(kOpReserveUnit);
    // Sending still succeeds: the drop belongs to the answer, so the host only notices it when it
    // receives.
    ASSERT_TRUE(link.SendCommand(reserve.data()));
    uint8_t status[3];
    EXPECT_FALSE(link.Receive(status, 3));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.SendCommand(reserve.data()));
    // The second command was refused by the link and never reached the model.
    EXPECT_EQ(model.CommandCount(), 1u);
}
