/*
 * Exercises a byte pipe between one writer and one reader that keeps its data in a ring, either of
 * 2 MiB memory blocks or in a temporary file. A made-up meminfo text is written before a pipe is
 * constructed, since its figure decides between the two modes. Seeded byte patterns go in through
 * Write and come out through Read, so a lost, repeated or reordered byte shows in the comparison.
 * Tests that must catch a call while it blocks run it on a second thread and go on once the pipe
 * reports the waiter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"
#include "tests/support/temp_dir.h"

namespace {

// 64-bit, because products such as 8192 * MiB exceed the range of a 32-bit int.
constexpr int64_t MiB = 1024 * 1024;

// Every pipe test reads its memory figure from a file of its own.
class PipeTest : public ::testing::Test {
protected:
    // Half of these 8 GiB is far above the sizes used here, so a pipe stays in memory unless the
    // test lowers the figure first.
    void SetUp() override { SetAvailable(8192 * MiB); }
    // The path is static state of CExtPipe and would otherwise carry over into later tests, after
    // this fixture's directory is gone.
    void TearDown() override { CExtPipe::SetMemInfoPathForTesting(nullptr); }
    // Has to run before the pipe under test is constructed. The text counts in kB, so 6 MiB is
    // written as 6144; a remainder below 1024 bytes is dropped.
    void SetAvailable(int64_t bytes)
    {
        dir.Write("meminfo", "MemTotal: 99999999 kB\nMemAvailable:   " + std::to_string(bytes / 1024) + " kB\n");
        CExtPipe::SetMemInfoPathForTesting(dir.File("meminfo").c_str());
    }
    TempDir dir;
};

// Repeatable pseudo-random bytes: the same seed and size give the same data, so a reader can
// rebuild what the writer sent instead of sharing it. Seed 0 works too, as the + 1 starts x at 1.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        // The unsigned arithmetic wraps by definition.
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Leaves a ring of two blocks, A and B, with its unread data running from
// B + 1 MiB round through A back to the write position at B + 0; returns
// that data.
std::vector<uint8_t> WrapIntoTheWriteBlock(CExtPipe &pipe)
{
    std::vector<uint8_t> a = Pattern(3 * MiB + MiB / 2, 5);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. The
    // pipe has to come in empty, with two blocks and no room to grow, or the positions below do
    // not hold.
    EXPECT_TRUE(pipe.Write(static_cast<uint32_t>(a.size()), a.data()));  // A full, B to 1.5 MiB
    std::vector<uint8_t> out(3 * MiB);
    EXPECT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));  // read at B + 1 MiB
    // 3.5 MiB are free here, so this write returns without a reader: 0.5 MiB completes B and 2 MiB
    // refill A, which the read emptied.
    std::vector<uint8_t> b = Pattern(2 * MiB + MiB / 2, 6);
    EXPECT_TRUE(pipe.Write(static_cast<uint32_t>(b.size()), b.data()));  // write wraps to B + 0
    // The unread data is the last 0.5 MiB of a and then all of b, 3 MiB together. That leaves 1
    // MiB free, at the start of B.
    std::vector<uint8_t> unread(a.begin() + static_cast<long>(out.size()), a.end());
    unread.insert(unread.end(), b.begin(), b.end());
    return unread;
}

}  // namespace

// A size becomes its whole 2 MiB blocks plus one: 0 gives 2 MiB, 7 MiB gives 8 MiB, and the exact
// multiple 4 MiB still gains a block and gives 6 MiB. The ring starts at the minimum, but never
// below two blocks, hence 4 MiB for the first pipe.
TEST_F(PipeTest, SizesRoundUpByOneBlockAndMemoryModeStartsWithTwo)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 4 * MiB);
    EXPECT_FALSE(pipe.IsDiskMode());
    EXPECT_EQ(pipe.MinimizeAllocateSize(), 2 * MiB);
    EXPECT_EQ(pipe.MaximumAllocateSize(), 6 * MiB);
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    EXPECT_EQ(pipe.FreeSize(), 4 * MiB);

    CExtPipe larger({2, 128 * MiB}, 7 * MiB, 3 * MiB);  // the maximum takes the minimum's value
    EXPECT_EQ(larger.MinimizeAllocateSize(), 8 * MiB);
    EXPECT_EQ(larger.MaximumAllocateSize(), 8 * MiB);
    EXPECT_EQ(larger.TotalBufferSize(), 8 * MiB);
}

TEST_F(PipeTest, MemoryGrowsUpToTheMaximumOnly)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 4 * MiB);
    std::vector<uint8_t> data(5 * MiB, 1);
    // No reader runs, so this returns only because the ring grows: 4 MiB hold the start of the
    // data and one added block takes the rest, leaving 1 MiB free.
    ASSERT_TRUE(pipe.Write(static_cast<uint32_t>(data.size()), data.data()));
    EXPECT_EQ(pipe.TotalBufferSize(), 6 * MiB);
    EXPECT_EQ(pipe.DataSize(), 5 * MiB);
    EXPECT_EQ(pipe.FreeSize() + pipe.DataSize(), pipe.TotalBufferSize());
}

TEST_F(PipeTest, LittleMemoryGivesADiskRingOfTheRoundedMaximum)
{
    SetAvailable(6 * MiB);  // divided by 2: 3 MiB, below the 4 MiB minimum
    CExtPipe pipe({2, 128 * MiB}, 3 * MiB, 5 * MiB);
    EXPECT_TRUE(pipe.IsDiskMode());
    EXPECT_EQ(pipe.MemoryThreshold(), 3 * MiB);
    EXPECT_EQ(pipe.TotalBufferSize(), 6 * MiB);
    // In disk mode the minimum reads as the full file size, not as the 4 MiB that the mode was
    // chosen by, and the ring cannot be enlarged.
    EXPECT_EQ(pipe.MinimizeAllocateSize(), 6 * MiB);
    EXPECT_FALSE(pipe.EnlargeBuffer(0));

    // A write larger than the free part waits for the reader.
    std::vector<uint8_t> first = Pattern(5 * MiB, 1), second = Pattern(3 * MiB, 2);
    ASSERT_TRUE(pipe.Write(static_cast<uint32_t>(first.size()), first.data()));
    // Only 1 MiB is free for these 3 MiB, so the writer has to block until the read below makes
    // room.
    std::thread writer([&] { EXPECT_TRUE(pipe.Write(static_cast<uint32_t>(second.size()), second.data())); });
    while (!pipe.WriterWaiting()) std::this_thread::yield();
    std::vector<uint8_t> out(5 * MiB);
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    writer.join();
    EXPECT_EQ(out, first);
    out.resize(3 * MiB);
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    EXPECT_EQ(out, second);
}

TEST_F(PipeTest, HardLimitCapsTheThreshold)
{
    // Half of the default 8 GiB would be 4 GiB, so the second limit value of 16 MiB decides. It
    // also cuts the maximum, which rounding alone would make 66 MiB.
    CExtPipe pipe({2, 16 * MiB}, 0, 64 * MiB);
    EXPECT_EQ(pipe.MemoryThreshold(), 16 * MiB);
    EXPECT_EQ(pipe.MaximumAllocateSize(), 16 * MiB);
}

struct MemInfoCase {
    // Becomes part of the test name, so it must be unique within the suite and hold only
    // characters that googletest accepts there.
    const char *name;
    const char *text;
    bool ok;
    // Compared only when ok is true; the 0 of a failing case is not checked.
    uint64_t bytes;
};

class MemInfoTest : public ::testing::TestWithParam<MemInfoCase> {};

// MemAvailable wins when it has a value. Without it MemFree, Buffers and Cached are added, and all
// three must be present, though a value of 0 counts. Names match in any case, and a number without
// a unit is taken as kB: 5 + 0 + 0 gives 5 * 1024 = 5120 bytes.
TEST_P(MemInfoTest, Parses)
{
    TempDir dir;
    dir.Write("meminfo", GetParam().text);
    FILE *f = std::fopen(dir.File("meminfo").c_str(), "r");
    ASSERT_NE(f, nullptr);
    uint64_t bytes = 7;
    EXPECT_EQ(CExtPipe::ParseMemInfo(f, &bytes), GetParam().ok);
    std::fclose(f);
    if (GetParam().ok) {
        EXPECT_EQ(bytes, GetParam().bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemInfoTest,
    ::testing::Values(MemInfoCase{"Available", "MemFree: 1 kB\nMemAvailable: 100 kB\n", true, 102400},
                      MemInfoCase{"SumWithoutAvailable", "MemFree: 1 kB\nBuffers: 2 kB\ncached: 3 kB\n", true, 6144},
                      MemInfoCase{"OneOfTheThreeMissing", "MemFree: 1 kB\nBuffers: 2 kB\n", false, 0},
                      MemInfoCase{"NoColonOrValueSkipped", "junk\nMemAvailable:\nMemFree: 5\nBuffers: 0\nCached: 0\n",
                                  true, 5120},
                      MemInfoCase{"Empty", "", false, 0}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(PipeTest, NoWaitReadLeavesAShortHeaderInPlace)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    // One byte short of the 28 that a header read needs.
    std::vector<uint8_t> bytes = Pattern(27, 3);
    ASSERT_TRUE(pipe.Write(27, bytes.data()));
    PipePacketHeader header;
    pipe.SetNoWaitRead(true);
    EXPECT_FALSE(pipe.Read(sizeof header, reinterpret_cast<uint8_t *>(&header)));
    pipe.SetNoWaitRead(false);
    // The failed read must not consume a part of the header, or the next read would start in the
    // middle of a packet.
    EXPECT_EQ(pipe.DataSize(), 27);
    std::vector<uint8_t> out(27);
    ASSERT_TRUE(pipe.Read(27, out.data()));
    EXPECT_EQ(out, bytes);
}

TEST_F(PipeTest, NoWaitReadLargerThanOnePieceTakesNothingWhenShort)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    // One whole piece and 1000 bytes are there while two pieces are asked for. A read that copied
    // piece by piece before checking the total would already have taken the first one, so the
    // shortage must be found before anything is moved.
    std::vector<uint8_t> bytes = Pattern(CExtPipe::kPieceSize + 1000, 10);
    ASSERT_TRUE(pipe.Write(static_cast<uint32_t>(bytes.size()), bytes.data()));
    std::vector<uint8_t> out(2 * CExtPipe::kPieceSize);
    pipe.SetNoWaitRead(true);
    EXPECT_FALSE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    pipe.SetNoWaitRead(false);
    ASSERT_EQ(pipe.DataSize(), static_cast<int64_t>(bytes.size()));
    out.resize(bytes.size());
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    EXPECT_EQ(out, bytes);
}

TEST_F(PipeTest, ZeroAndDiscardingReads)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    // A read of no bytes succeeds at once, even on an empty pipe and without a buffer.
    EXPECT_TRUE(pipe.Read(0, nullptr));
    std::vector<uint8_t> bytes = Pattern(100, 4);
    ASSERT_TRUE(pipe.Write(100, bytes.data()));
    // A null buffer discards: the read position moves on by 40 bytes, so the next read starts at
    // byte 40 of the pattern.
    ASSERT_TRUE(pipe.Read(40, nullptr));
    EXPECT_EQ(pipe.DataSize(), 60);
    std::vector<uint8_t> out(60);
    ASSERT_TRUE(pipe.Read(60, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 40));
}

TEST_F(PipeTest, WriteIntoUnreadDataOfTheSameBlockWaits)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 2 * MiB);  // blocks A and B, already at the maximum
    std::vector<uint8_t> expected = WrapIntoTheWriteBlock(pipe);
    ASSERT_EQ(pipe.TotalBufferSize(), 4 * MiB);

    // Half a MiB more than the free part at the start of B, so the write goes in partly and then
    // blocks.
    std::vector<uint8_t> c = Pattern(MiB + MiB / 2, 7);
    std::thread writer([&] { EXPECT_TRUE(pipe.Write(static_cast<uint32_t>(c.size()), c.data())); });
    while (!pipe.WriterWaiting()) std::this_thread::yield();
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    EXPECT_EQ(pipe.FreeSize(), 0);  // the part that fits went in; the unread data at B + 1 MiB is kept

    expected.insert(expected.end(), c.begin(), c.end());
    std::vector<uint8_t> rest(expected.size());
    // Has to come before the join, since the writer cannot finish until space is freed. The 4.5
    // MiB asked for exceed the 4 MiB ring, so this one read also has to pick up what the writer
    // adds meanwhile.
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(rest.size()), rest.data()));
    writer.join();
    EXPECT_EQ(rest, expected);
}

TEST_F(PipeTest, PacketLargerThanTheRingPassesThrough)
{
    SetAvailable(4 * MiB);
    CExtPipe pipe({2, 128 * MiB}, 4 * MiB, 4 * MiB);  // a 6 MiB file ring
    ASSERT_TRUE(pipe.IsDiskMode());
    // More than three times the ring, so neither call can wait for the whole packet to fit: both
    // must move it in parts and wake each other.
    std::vector<uint8_t> big = Pattern(20 * MiB, 8);
    std::thread writer([&] { EXPECT_TRUE(pipe.Write(static_cast<uint32_t>(big.size()), big.data())); });
    std::vector<uint8_t> out(big.size());
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    writer.join();
    EXPECT_EQ(out, big);
}

TEST_F(PipeTest, TemporaryFileThatCannotBeMadeFailsThePipe)
{
    SetAvailable(4 * MiB);
    // Points at a directory that does not exist. The variable is set only around the constructor
    // and removed before the first assertion, so a failing assertion cannot leave it behind.
    setenv("TMPDIR", dir.File("missing").c_str(), 1);
    CExtPipe pipe({2, 128 * MiB}, 4 * MiB, 4 * MiB);
    unsetenv("TMPDIR");
    ASSERT_TRUE(pipe.IsDiskMode());
    uint8_t byte = 1;
    // The constructor itself reports nothing; the failure is kept in the pipe, shows in the first
    // write and can be read as a code.
    EXPECT_FALSE(pipe.Write(1, &byte));
    EXPECT_EQ(pipe.FailureCode(), -2023);
}

TEST_F(PipeTest, PageCountersAndThrottle)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 8 * MiB);
    // At zero the count stays put instead of wrapping round to a huge unsigned value.
    pipe.DecreasePageCount();
    EXPECT_EQ(pipe.CurrentPageCount(), 0u);
    pipe.SetMaximumPageCount(2);
    pipe.IncreasePageCount();
    // The limit is reached, not passed, when usage turns high: one page of two is still low, two
    // of two is high.
    EXPECT_FALSE(pipe.IsHighUsage());
    pipe.IncreasePageCount();
    EXPECT_TRUE(pipe.IsHighUsage());
    pipe.WaitToLowUsage();  // page limit reached with plenty of free space: no wait
    pipe.DecreasePageCount();
    EXPECT_EQ(pipe.CurrentPageCount(), 1u);
    EXPECT_FALSE(pipe.IsHighUsage());
}

TEST_F(PipeTest, ThrottleWaitsForTheReaderToTakeAPage)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 4 * MiB);  // 2 MiB minimum, 6 MiB maximum
    pipe.SetMaximumPageCount(1);
    std::vector<uint8_t> page = Pattern(5 * MiB, 9);
    // Leaves 1 MiB of the 6 MiB free, less than the minimum. High page usage alone does not block,
    // as the previous test shows; the ring has to be short of space as well.
    ASSERT_TRUE(pipe.Write(static_cast<uint32_t>(page.size()), page.data()));
    pipe.IncreasePageCount();
    pipe.IncreasePageCount();
    ASSERT_TRUE(pipe.IsHighUsage());
    std::thread io([&] { pipe.WaitToLowUsage(); });
    while (!pipe.WriterWaiting()) std::this_thread::yield();
    std::vector<uint8_t> out(page.size());
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    // One page is still counted and the limit is one, so the wait has to end with the count at the
    // limit, now that the ring is empty.
    pipe.DecreasePageCount();
    io.join();
    EXPECT_EQ(pipe.CurrentPageCount(), 1u);
}

TEST_F(PipeTest, AbortEndsAWaitingRead)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    // Starts as true so that the false checked at the end can only come from the read.
    std::atomic<bool> read{true};
    std::thread reader([&] {
        uint8_t buffer[28];
        read.store(pipe.Read(28, buffer));
    });
    // The abort must wake a reader that already waits, not one that finds
    // the pipe aborted when it arrives.
    while (!pipe.ReaderWaiting()) std::this_thread::yield();
    pipe.Abort();
    reader.join();
    EXPECT_FALSE(read.load());
}

TEST_F(PipeTest, AfterAnAbortWritesFailAndWhatIsThereCanStillBeRead)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    std::vector<uint8_t> bytes = Pattern(10, 14);
    ASSERT_TRUE(pipe.Write(10, bytes.data()));
    pipe.Abort();
    EXPECT_FALSE(pipe.Write(10, bytes.data()));
    std::vector<uint8_t> out(10);
    // An abort does not drop stored data: these 10 bytes are still delivered, and only the read
    // that finds the pipe empty fails instead of waiting.
    EXPECT_TRUE(pipe.Read(10, out.data()));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(pipe.Read(1, out.data()));
}

TEST_F(PipeTest, EnlargeAddsOneBlockBeyondTheMaximum)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    // Both size arguments of 0 give a maximum of 2 MiB, which the two starting blocks already
    // exceed, so an explicit enlargement is not bound by it.
    EXPECT_TRUE(pipe.EnlargeBuffer(0));
    EXPECT_EQ(pipe.TotalBufferSize(), 6 * MiB);
    EXPECT_EQ(pipe.FreeSize(), 6 * MiB);
    // A size that exactly fits the free space does not count as full; one byte more does.
    EXPECT_FALSE(pipe.IsBufferFull(6 * MiB));
    EXPECT_TRUE(pipe.IsBufferFull(6 * MiB + 1));
}

TEST_F(PipeTest, EnlargingARingWrappedIntoTheWriteBlockKeepsTheUnreadData)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    std::vector<uint8_t> expected = WrapIntoTheWriteBlock(pipe);
    ASSERT_TRUE(pipe.EnlargeBuffer(0));
    EXPECT_EQ(pipe.TotalBufferSize(), 6 * MiB);
    // The 1 MiB that was free at the start of B plus the new 2 MiB block.
    EXPECT_EQ(pipe.FreeSize(), 3 * MiB);
    std::vector<uint8_t> c = Pattern(3 * MiB, 13);
    // Fills the ring to the last byte without a reader. If the new block were linked in at the
    // wrong place, this would run over the unread data at B + 1 MiB or come out in the wrong
    // order.
    ASSERT_TRUE(pipe.Write(static_cast<uint32_t>(c.size()), c.data()));

    expected.insert(expected.end(), c.begin(), c.end());
    std::vector<uint8_t> rest(expected.size());
    ASSERT_TRUE(pipe.Read(static_cast<uint32_t>(rest.size()), rest.data()));
    EXPECT_TRUE(rest == expected);
    EXPECT_EQ(pipe.DataSize(), 0);
}

// A producer writes packets of random sizes (headers and payloads); the
// consumer checks every byte, in memory and in disk mode.
class PipeStressTest : public PipeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PipeStressTest, PacketsArriveWholeAndInOrder)
{
    // Half of 4 MiB is below the minimum, which rounds to 6 MiB, so the pipe goes to disk;
    // otherwise the figure from SetUp keeps it in memory.
    if (GetParam()) SetAvailable(4 * MiB);
    CExtPipe pipe({2, 128 * MiB}, 4 * MiB, 6 * MiB);
    ASSERT_EQ(pipe.IsDiskMode(), GetParam());
    constexpr int kPackets = 400;
    std::mt19937 rng(42);
    std::vector<uint32_t> sizes(kPackets);
    // About one packet in four may reach almost 4 MiB and the others stay below 5000 bytes, so
    // small packets land at many offsets and the ring wraps often. The fixed seed repeats the same
    // sizes in each run.
    for (auto &size : sizes) size = (rng() % 4 == 0) ? rng() % (4 * MiB) : rng() % 5000;

    std::thread producer([&] {
        for (int i = 0; i < kPackets; ++i) {
            PipePacketHeader header{};
            header.dwPacketType = PipePacket_Image;
            header.dwSize = sizes[i];
            // Carries the packet's index, by which the consumer checks the order.
            header.lStatusLong = i;
            std::vector<uint8_t> payload = Pattern(sizes[i], static_cast<uint32_t>(i));
            ASSERT_TRUE(pipe.Write(sizeof header, reinterpret_cast<uint8_t *>(&header)));
            ASSERT_TRUE(pipe.Write(sizes[i], payload.data()));
        }
    });
    for (int i = 0; i < kPackets; ++i) {
        PipePacketHeader header;
        // The header has to be read first, as its dwSize tells how many payload bytes follow; one
        // byte too many or too few would misalign every later header.
        ASSERT_TRUE(pipe.Read(sizeof header, reinterpret_cast<uint8_t *>(&header)));
        ASSERT_EQ(header.lStatusLong, i);
        ASSERT_EQ(header.dwSize, sizes[i]);
        std::vector<uint8_t> payload(header.dwSize);
        ASSERT_TRUE(pipe.Read(header.dwSize, payload.data()));
        ASSERT_EQ(payload, Pattern(sizes[i], static_cast<uint32_t>(i))) << "packet " << i;
    }
    producer.join();
    EXPECT_EQ(pipe.DataSize(), 0);
}

// The de-duplex thread's rear pipe: its writer enlarges the ring whenever a
// packet would not fit, while the reader takes bytes out at the same time.
TEST_F(PipeTest, EnlargingWhileTheReaderRunsKeepsEveryByte)
{
    CExtPipe pipe({2, 128 * MiB}, 0, 0);
    constexpr int kPackets = 300;
    std::mt19937 rng(7);
    std::vector<uint32_t> sizes(kPackets);
    for (auto &size : sizes) size = rng() % (3 * MiB);

    std::thread producer([&] {
        // The sizes are complete before this thread starts and are only read afterwards, so both
        // threads use them without a lock.
        for (int i = 0; i < kPackets; ++i) {
            std::vector<uint8_t> payload = Pattern(sizes[i], static_cast<uint32_t>(i));
            while (pipe.IsBufferFull(sizes[i]) && pipe.TotalBufferSize() < 32 * MiB) ASSERT_TRUE(pipe.EnlargeBuffer(0));
            // The loop above stops enlarging at 32 MiB; from there a packet that does not fit
            // waits here for the reader. Only this thread adds data, so space found free by the
            // check cannot shrink before the write.
            ASSERT_TRUE(pipe.Write(sizes[i], payload.data()));
        }
    });
    for (int i = 0; i < kPackets; ++i) {
        std::vector<uint8_t> payload(sizes[i]);
        ASSERT_TRUE(pipe.Read(sizes[i], payload.data()));
        ASSERT_TRUE(payload == Pattern(sizes[i], static_cast<uint32_t>(i))) << "packet " << i;
    }
    producer.join();
    // With every packet read, the whole ring must count as free again, including the blocks added
    // on the way.
    EXPECT_EQ(pipe.FreeSize(), pipe.TotalBufferSize());
}

INSTANTIATE_TEST_SUITE_P(Modes, PipeStressTest, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "Disk" : "Memory"; });
