// The companion-service client against a scripted peer on loopback.
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/test_seams.h"
#include "driver/io/tcp/BXClient_DirectLink.h"
#include "driver/io/tcp/greeting.h"
#include "driver/io/usb/usb_descriptors.h"
#include "sim/companion/transfer_header.h"
#include "tests/driver/core/log_fixture.h"
#include "tests/support/blocking_socket.h"

namespace {

using WireHeader = kqsim::TransferHeader;

WireHeader Decode(const uint8_t *b) { return kqsim::DecodeTransferHeader(b); }

// Builds a reply from a made-up request in which only the sequence number is set; the other
// request fields keep their defaults.
void EncodeReply(uint8_t *b, uint32_t seqnum, uint32_t length)
{
    WireHeader request;
    request.dwSeqNum = seqnum;
    kqsim::EncodeTransferReply(request, length, b);
}

// Listens on a free loopback port and runs a script on the first connection.
class ScriptedPeer {
public:
    // The socket is already listening and port_ is filled in before the thread starts, so a test
    // can call port() and connect at once, even if accept has not run yet.
    explicit ScriptedPeer(std::function<void(int)> script)
    {
        listener_ = ListenOnLoopback(&port_);
        thread_ = std::thread([this, script] {
            int fd = accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before anybody connected; the
            // thread then ends without running the script.
            if (fd < 0) return;
            script(fd);
            // The connection ends as soon as the script returns. Tests about a dropped peer rely
            // on this, and scripts that must hold the connection open wait in recv.
            close(fd);
        });
    }
    // The shutdown wakes a thread still blocked in accept, so the join can finish; the listener is
    // closed only once the thread no longer uses it. After the join, whatever the script wrote can
    // be read by the test. Variables a script captures by reference must be declared before the
    // peer, so that they outlive the thread.
    ~ScriptedPeer()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    int listener_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Sends the bare text, without a terminator or a line end, so the client has to cope with a
// greeting that carries neither.
void Greet(int fd, const char *text) { WriteExactly(fd, text, std::strlen(text)); }

}  // namespace

struct GreetingCase {
    // Serves both as the test's name suffix and as the label of the row, so it must be unique and
    // made of letters, digits or underscores.
    const char *name;
    const char *greeting;
    GreetingStatus expected;
};

class GreetingTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingTest, IsJudged)
{
    const char *g = GetParam().greeting;
    // The length leaves out the terminator, as on the wire. The ids and serial number stay the
    // same for each row; only the greeting varies.
    EXPECT_EQ(ParseGreeting(g, std::strlen(g), 0x04F3, 0x0101, "Ab12"), GetParam().expected);
}

// Ids match by value, in hex: "4f3" and "4F3" both equal 0x04F3, and "0101" equals "101". The
// serial number is compared without regard to case, so "aB12" matches but "Ab13" does not. A busy
// text is BUSY alone or BUSY followed by an underscore.
INSTANTIATE_TEST_SUITE_P(
    Texts, GreetingTest,
    ::testing::Values(GreetingCase{"Match", "4f3&101&Ab12", GreetingStatus::kAccepted},
                      GreetingCase{"SerialInOtherCase", "4F3&0101&aB12", GreetingStatus::kAccepted},
                      GreetingCase{"WrongSerial", "4f3&101&Ab13", GreetingStatus::kWrongDevice},
                      GreetingCase{"WrongPid", "4f3&102&Ab12", GreetingStatus::kWrongDevice},
                      GreetingCase{"Busy", "BUSY", GreetingStatus::kBusy},
                      GreetingCase{"BusyPrefixLowerCase", "busy_scanning", GreetingStatus::kBusy},
                      GreetingCase{"BusyWithoutUnderscoreIsNotBusy", "BUSYNESS", GreetingStatus::kWrongDevice},
                      GreetingCase{"RealDevice", "HaveRealDevicePlugin", GreetingStatus::kRealDevicePlugin},
                      GreetingCase{"NoDevice", "nodevice", GreetingStatus::kNoDevice},
                      GreetingCase{"Garbage", "hello", GreetingStatus::kWrongDevice},
                      GreetingCase{"Empty", "", GreetingStatus::kWrongDevice},
                      GreetingCase{"NoSerialForADeviceWithOne", "4f3&101&", GreetingStatus::kWrongDevice},
                      GreetingCase{"IdsOnly", "4f3&101", GreetingStatus::kWrongDevice}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(Greeting, DeviceWithoutSerialNumberIsGreetedWithNothingAfterTheIds)
{
    // All 8 characters count, including the last separator. Without it, as in the 7-character text
    // below, the greeting is refused even though there is no serial number to compare.
    EXPECT_EQ(ParseGreeting("4f3&101&", 8, 0x04F3, 0x0101, ""), GreetingStatus::kAccepted);
    EXPECT_EQ(ParseGreeting("4f3&101", 7, 0x04F3, 0x0101, ""), GreetingStatus::kWrongDevice);
    EXPECT_EQ(ParseGreeting("4f3&101&X", 9, 0x04F3, 0x0101, ""), GreetingStatus::kWrongDevice);
}

TEST(Greeting, OverLongTextIsReadOnlyToItsBound)
{
    // The text is 1008 bytes long: 8 for the ids and separators, then 1000 letters where the
    // device has a single one.
    std::string huge = "4f3&101&" + std::string(1000, 'S');
    EXPECT_EQ(ParseGreeting(huge.data(), huge.size(), 0x04F3, 0x0101, "S"), GreetingStatus::kWrongDevice);
}

// Configuration descriptors: 9-byte configuration header, interfaces and endpoints.
std::vector<uint8_t> Interface(uint8_t number, uint8_t cls) { return {9, 4, number, 0, 2, cls, 0, 0, 0}; }
// Bit 7 of the address means device to host and the low bits are the endpoint number, so 0x81 is
// input endpoint 1. Attributes 2 means bulk and 3 interrupt. The bytes 0, 2 are the packet size
// 512, low byte first.
std::vector<uint8_t> Endpoint(uint8_t address, uint8_t attributes) { return {7, 5, address, attributes, 0, 2, 0}; }
std::vector<uint8_t> Config(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    // The total length is known only once the parts are appended, and goes in low byte first. One
    // interface and one endpoint give 9 + 9 + 7 = 25, stored as 25, 0.
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

TEST(ScannerEndpoints, PrinterInterfaceIsSkipped)
{
    // Class 7 is the USB printer class. The first other interface wins: 0x82, 0x03 and 0x84 give
    // endpoints 2, 3 and 4, and the 0x85 of the third interface must not replace the 2.
    auto config = Config({Interface(0, 7), Endpoint(0x81, 2), Endpoint(0x01, 2), Interface(1, 0xFF), Endpoint(0x82, 2),
                          Endpoint(0x03, 2), Endpoint(0x84, 3), Interface(2, 0xFF), Endpoint(0x85, 2)});
    ScannerEndpoints e;
    ASSERT_TRUE(FindScannerEndpoints(config.data(), config.size(), &e));
    EXPECT_EQ(e.bBulkIn, 2);
    EXPECT_EQ(e.bBulkOut, 3);
    EXPECT_EQ(e.bInterruptIn, 4);
}

TEST(ScannerEndpoints, WithoutInterruptOrScannerInterface)
{
    auto config = Config({Interface(0, 0xFF), Endpoint(0x81, 2), Endpoint(0x02, 2)});
    ScannerEndpoints e;
    ASSERT_TRUE(FindScannerEndpoints(config.data(), config.size(), &e));
    EXPECT_EQ(e.bInterruptIn, 0);
    auto printerOnly = Config({Interface(0, 7), Endpoint(0x81, 2)});
    // A configuration with only a printer is well formed, so the call succeeds and the caller has
    // to look at the endpoint. The first call left 1 in bBulkIn, so the 0 also shows that old
    // results are cleared.
    ASSERT_TRUE(FindScannerEndpoints(printerOnly.data(), printerOnly.size(), &e));
    EXPECT_EQ(e.bBulkIn, 0);
}

TEST(ScannerEndpoints, HostileLengthsAreRefusedWithoutReadingPast)
{
    // The configuration header takes bytes 0 to 8, the interface 9 to 17 and the endpoint 18 to
    // 24; the offsets changed below are the length bytes of the last two.
    auto config = Config({Interface(0, 0xFF), Endpoint(0x81, 2)});
    ScannerEndpoints e;
    std::vector<uint8_t> zeroLength = config;
    // A walk that steps by the descriptor's length would never move past a length of 0.
    zeroLength[9] = 0;
    EXPECT_FALSE(FindScannerEndpoints(zeroLength.data(), zeroLength.size(), &e));
    std::vector<uint8_t> pastEnd = config;
    pastEnd[18] = 200;  // the endpoint claims more bytes than there are
    EXPECT_FALSE(FindScannerEndpoints(pastEnd.data(), pastEnd.size(), &e));
    // Only 24 of the 25 bytes are offered, so the last endpoint is cut short.
    EXPECT_FALSE(FindScannerEndpoints(config.data(), config.size() - 1, &e));
}

TEST(DirectLinkClient, GreetingModesRefuseTheConnection)
{
    // The first entry is spelled out as a pair because the element type of the list is deduced
    // from it; the braces after it then convert to that type.
    for (auto [text, status] : {std::pair{"BUSY", GreetingStatus::kBusy},
                                {"NODEVICE", GreetingStatus::kNoDevice},
                                {"HAVEREALDEVICEPLUGIN", GreetingStatus::kRealDevicePlugin},
                                {"4f3&101&OTHER", GreetingStatus::kWrongDevice}}) {
        // The text is copied under its own name because a structured binding can't be captured
        // directly before C++20.
        ScriptedPeer peer([text = text](int fd) {
            Greet(fd, text);
            char c;
            recv(fd, &c, 1, 0);  // until the client closes
        });
        // Declared after the peer and so destroyed before it, which closes any socket still open
        // before the peer's destructor waits for the script.
        CBXClient_DIRECTLINK client;
        EXPECT_FALSE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3)) << text;
        // The reason for the refusal must still be readable after Connect has failed and given up
        // its socket.
        EXPECT_EQ(client.LastGreetingStatus(), status) << text;
        EXPECT_EQ(client.iSocket, -1);
    }
}

TEST(DirectLinkClient, BulkReadTravelsInChunksWithTheirOwnHeaders)
{
    // Filled by the peer's thread and read only after the inner block, whose end joins that
    // thread.
    std::vector<WireHeader> seen;
    constexpr uint32_t kTotal = 300000;
    std::vector<uint8_t> data(kTotal);
    {
        ScriptedPeer peer([&](int fd) {
            Greet(fd, "4f3&101&SER");
            uint32_t offset = 0;
            while (offset < kTotal) {
                uint8_t raw[52];
                if (!ReadExactly(fd, raw, 52)) return;
                WireHeader h = Decode(raw);
                seen.push_back(h);
                uint8_t reply[52];
                // The header has just been added, so size 2 means the second chunk: its reply
                // carries 102 instead of 2. The read must succeed all the same, so the client
                // doesn't insist on a matching number.
                EncodeReply(reply, h.dwSeqNum + (seen.size() == 2 ? 100 : 0), h.dwLength);  // one wrong seqnum
                std::vector<uint8_t> chunk(h.dwLength);
                // Each byte depends on its offset in the whole read, not in the chunk, so the
                // check after the block needs no chunk borders.
                for (uint32_t i = 0; i < h.dwLength; ++i) chunk[i] = static_cast<uint8_t>((offset + i) * 7);
                WriteExactly(fd, reply, 52);
                WriteExactly(fd, chunk.data(), chunk.size());
                offset += h.dwLength;
            }
        });
        CBXClient_DIRECTLINK client;
        // The serial number differs in case from the greeting, which must not matter here either.
        ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "ser", 3));
        client.SetEndpointAddress(2, 3, 4);
        client.SetBulkMaxTransfer(131072);
        ASSERT_TRUE(client.Io(BXIO_BULK_IN, data.data(), kTotal));
    }  // the peer has finished its script here
    for (uint32_t i = 0; i < kTotal; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i * 7)) << i;
    ASSERT_EQ(seen.size(), 3u);
    // Two full chunks make 262144 bytes, which leaves 37856 of the 300000.
    const uint32_t expected[3] = {131072, 131072, 37856};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].dwLength, expected[i]);
        EXPECT_EQ(seen[i].dwCommand, 1u);
        EXPECT_EQ(seen[i].dwSeqNum, i + 1);
        EXPECT_EQ(seen[i].dwDevId, 1u);
        EXPECT_EQ(seen[i].dwDirection, 1u);
        EXPECT_EQ(seen[i].dwEndpoint, 2u);
        EXPECT_EQ(seen[i].wCode, 9);
        EXPECT_EQ(seen[i].dwFlags, 2u);
        // The setup bytes are the same for each chunk. Their last two are a length of 12, low byte
        // first, and don't follow the size of the chunk.
        const uint8_t setup[8] = {0x40, 0x04, 0, 0, 0, 0, 0x0C, 0};
        EXPECT_EQ(std::memcmp(seen[i].bSetup, setup, 8), 0);
    }
}

TEST(DirectLinkClient, CommandThenDataOutThenReply)
{
    std::vector<uint8_t> command(12), payload;
    WireHeader first{}, second{};
    // The script stores each header and its data before it sends the reply, so they are filled in
    // by the time the client has that reply.
    ScriptedPeer peer([&](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52], reply[52];
        if (!ReadExactly(fd, raw, 52)) return;
        first = Decode(raw);
        ReadExactly(fd, command.data(), 12);
        EncodeReply(reply, first.dwSeqNum, 12);
        WriteExactly(fd, reply, 52);
        if (!ReadExactly(fd, raw, 52)) return;
        second = Decode(raw);
        payload.resize(second.dwLength);
        ReadExactly(fd, payload.data(), payload.size());
        EncodeReply(reply, second.dwSeqNum, second.dwLength);
        WriteExactly(fd, reply, 52);
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    client.SetEndpointAddress(2, 3, 4);
    // 0x60 is 96, the number of bytes sent out next.
    uint8_t block[12] = {0x24, 0x12, 0x34, 0, 0, 0, 0, 0, 0x60, 0, 0, 0};
    ASSERT_TRUE(client.Io(BXIO_COMMAND, block, 12));
    uint8_t out[96];
    for (int i = 0; i < 96; ++i) out[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(client.Io(BXIO_BULK_OUT, out, 96));
    // The command travels to endpoint 0 with its own code, while the data goes to endpoint 3, the
    // second value given to SetEndpointAddress.
    EXPECT_EQ(first.wCode, 23);
    EXPECT_EQ(first.dwDirection, 0u);
    EXPECT_EQ(first.dwEndpoint, 0u);
    EXPECT_EQ(first.dwLength, 12u);
    EXPECT_EQ(std::memcmp(command.data(), block, 12), 0);
    EXPECT_EQ(second.wCode, 9);
    EXPECT_EQ(second.dwEndpoint, 3u);
    EXPECT_EQ(second.dwSeqNum, 2u);
    ASSERT_EQ(payload.size(), 96u);
    EXPECT_EQ(std::memcmp(payload.data(), out, 96), 0);
}

TEST(DirectLinkClient, DescriptorReadCarriesTheWholeLength)
{
    WireHeader seen{};
    ScriptedPeer peer([&](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52], reply[52];
        if (!ReadExactly(fd, raw, 52)) return;
        seen = Decode(raw);
        EncodeReply(reply, seen.dwSeqNum, seen.dwLength);
        std::vector<uint8_t> data(seen.dwLength, 0xAB);
        WriteExactly(fd, reply, 52);
        WriteExactly(fd, data.data(), data.size());
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    std::vector<uint8_t> data(300);
    // The first argument comes back as the sequence number, the second as the descriptor type in
    // setup byte 3, and 300 as the length.
    ASSERT_TRUE(client.ReadDescriptor(3, 2, 300, data.data()));
    EXPECT_EQ(seen.wCode, 11);
    EXPECT_EQ(seen.dwSeqNum, 3u);
    // 300 is 256 + 44, so the length bytes are 44 and 1; a length above 255 shows that both are
    // filled in.
    const uint8_t setup[8] = {0x80, 0x06, 0, 2, 0, 0, 300 & 0xFF, 300 >> 8};
    EXPECT_EQ(std::memcmp(seen.bSetup, setup, 8), 0);
    EXPECT_EQ(data[299], 0xAB);
}

TEST(DirectLinkClient, PeerClosingMidTransferFailsAtOnce)
{
    ScriptedPeer peer([](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52], reply[52];
        if (!ReadExactly(fd, raw, 52)) return;
        WireHeader h = Decode(raw);
        EncodeReply(reply, h.dwSeqNum, h.dwLength);
        WriteExactly(fd, reply, 52);
        // The reply header promises all 4096 bytes, but only 2048 follow before the close.
        std::vector<uint8_t> half(h.dwLength / 2, 1);
        WriteExactly(fd, half.data(), half.size());  // then the connection drops
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    std::vector<uint8_t> data(4096);
    EXPECT_FALSE(client.Io(BXIO_BULK_IN, data.data(), 4096));
}

// More than the loopback socket buffers hold, so the sends must wait for the
// peer to read.
constexpr uint32_t kLargeOut = 16u << 20;

TEST(DirectLinkClient, DataOutWaitsForAPeerThatReadsLate)
{
    std::vector<uint8_t> received;
    ScriptedPeer peer([&](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52], reply[52];
        if (!ReadExactly(fd, raw, 52)) return;
        WireHeader h = Decode(raw);
        // Nothing is read in this time, so the client's sends fill the socket buffers and have to
        // wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        received.resize(h.dwLength);
        if (!ReadExactly(fd, received.data(), received.size())) return;
        EncodeReply(reply, h.dwSeqNum, h.dwLength);
        WriteExactly(fd, reply, 52);
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    // The script answers a single header, so the comparison at the end holds only if all 16 MiB
    // travel as one transfer.
    std::vector<uint8_t> out(kLargeOut);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 13);
    EXPECT_TRUE(client.Io(BXIO_BULK_OUT, out.data(), kLargeOut));
    client.Disconnect();
    EXPECT_EQ(received, out);
}

// Without MSG_NOSIGNAL the sends into the closed connection would end the
// process with SIGPIPE.
TEST(DirectLinkClient, DataOutToAPeerThatWentFails)
{
    ScriptedPeer peer([](int fd) { Greet(fd, "4f3&101&SER"); });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    // A small block could vanish into the socket buffer and seem sent; this size can't, so the
    // sends must run into the closed connection.
    std::vector<uint8_t> out(kLargeOut);
    EXPECT_FALSE(client.Io(BXIO_BULK_OUT, out.data(), kLargeOut));
}

// The service counts on a second between a connection's end and the next
// one; the other tests that connect and close turn the pause off.
TEST(DirectLinkClient, DisconnectPausesOneSecond)
{
    // The companion fixture sets this to 0 and puts it back in its TearDown, so the default must
    // be in force here.
    ASSERT_EQ(kq::seams::disconnectPauseMs.load(), 1000);
    ScriptedPeer peer([](int fd) { Greet(fd, "4f3&101&SER"); });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    // Taken after Connect, so that only the disconnect is measured.
    const auto start = std::chrono::steady_clock::now();
    client.Disconnect();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(client.IsConnected());
}

using DirectLinkLogTest = LogDirTest;

TEST_F(DirectLinkLogTest, ResetWhileWaitingIsLoggedAsAReceiveErrorAfterTheWait)
{
    // The settings have to be written before the log is started.
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    StartLog();
    ScriptedPeer peer([](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52];
        if (!ReadExactly(fd, raw, 52)) return;
        // The client waits for the reply by now; the connection is reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Lingering switched on with a time of 0 makes the close that follows the script send a
        // reset instead of an orderly end, so the client's recv fails rather than returning 0.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    uint8_t status[3];
    EXPECT_FALSE(client.Io(BXIO_BULK_IN, status, 3));
    // 104 is the Linux number for ECONNRESET, and the text is the system's own message for it.
    EXPECT_THAT(LogText(), ::testing::HasSubstr(" recv errno = 104 , Connection reset by peer\r\n"));
}

TEST(DirectLinkClient, ReplyLengthOtherThanRequestedFails)
{
    ScriptedPeer peer([](int fd) {
        Greet(fd, "4f3&101&SER");
        uint8_t raw[52], reply[52];
        if (!ReadExactly(fd, raw, 52)) return;
        WireHeader h = Decode(raw);
        // Announces 13 bytes for a 3-byte read; a client that went by the reply would write past
        // status.
        EncodeReply(reply, h.dwSeqNum, h.dwLength + 10);
        WriteExactly(fd, reply, 52);
        char c;
        // Keeps the connection open, so the failure has to come from the length and not from a
        // close.
        recv(fd, &c, 1, 0);
    });
    CBXClient_DIRECTLINK client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    uint8_t status[3];
    EXPECT_FALSE(client.Io(BXIO_BULK_IN, status, 3));
}

TEST(DirectLinkClient, SilentServiceTimesOutTheConnect)
{
    // The connection itself is accepted, so only the wait for the greeting can make Connect fail.
    ScriptedPeer peer([](int fd) {
        char c;
        recv(fd, &c, 1, 0);  // says nothing until the client gives up
    });
    CBXClient_DIRECTLINK client;
    EXPECT_FALSE(client.Connect("127.0.0.1", peer.port(), 0x04F3, 0x0101, "SER", 3));
    EXPECT_EQ(client.iSocket, -1);
}

TEST(DirectLinkClient, NothingListeningFailsTheConnect)
{
    uint16_t port;
    {
        // An empty script closes the connection without a greeting, so the ids given to the first
        // client below don't matter.
        ScriptedPeer peer([](int) {});
        port = peer.port();
        CBXClient_DIRECTLINK first;  // take and drop the one connection
        first.Connect("127.0.0.1", port, 1, 1, "x", 1);
    }
    // The peer is gone and its listener closed, so this port was in use a moment ago but nobody
    // listens on it now.
    CBXClient_DIRECTLINK client;
    EXPECT_FALSE(client.Connect("127.0.0.1", port, 0x04F3, 0x0101, "SER", 3));
}
