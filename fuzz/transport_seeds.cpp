// Seeds of the transport fuzzers: a device file, greetings, a reply stream
// of a listing and a read, and target strings.
#include "fuzz/transport_seeds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"

namespace {

// Writes one seed into its fuzzer's folder. The result of mkdir is ignored, so a folder that
// already exists is fine and one that cannot be made shows up as a failed fopen.
bool SaveSeed(const std::string &folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    mkdir(folder.c_str(), 0700);
    FILE *f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also reports a
    // buffered write that fails only at the flush.
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// A reply header for a transfer of n bytes with the given sequence number.
void AddReply(std::vector<uint8_t> &out, uint32_t seqnum, uint32_t n)
{
    // Bytes not set below stay zero in the reply; the three values are big-endian at offsets 0, 4
    // and 28.
    uint8_t header[52] = {};
    WriteBE32(header, 3);
    WriteBE32(header + 4, seqnum);
    WriteBE32(header + 28, n);
    out.insert(out.end(), header, header + sizeof header);
}

std::vector<uint8_t> ListingAndRead()
{
    const std::vector<uint8_t> device = {18, 1, 0, 2, 0, 0, 0, 64, 0x51, 0x4B, 1, 0, 0, 1, 1, 2, 3, 1};
    // The total length in bytes 2 and 3 (39, low byte first) must equal the size of this vector: 9
    // + 9 + three endpoints of 7.
    const std::vector<uint8_t> config = {9,    2, 39, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 3, 0xFF, 0, 0, 0, 7, 5,
                                         0x81, 2, 0,  2, 0, 7, 5, 0x02, 2, 0, 2, 0, 7, 5, 0x83, 3, 8, 0, 10};
    // The fuzz target computes 1 << (4 + 1) = 32 and 1 + 1 * 97 = 98 from these bytes, so the loop
    // below has to change with them.
    std::vector<uint8_t> out = {0x01, 0x01};  // chunks of 32 bytes, a read of 98 bytes
    AddReply(out, 1, 18);
    out.insert(out.end(), device.begin(), device.end());
    AddReply(out, 2, 9);
    out.insert(out.end(), config.begin(), config.begin() + 9);
    AddReply(out, 3, static_cast<uint32_t>(config.size()));
    out.insert(out.end(), config.begin(), config.end());
    // Answers the 12-byte command; it is an outgoing transfer, so no data follows the header.
    AddReply(out, 4, 12);
    uint32_t seq = 5;
    // 98 bytes go out as 32, 32, 32 and 2 under sequence numbers 5 to 8, which leaves 9 for the
    // status. Subtracting the smaller value keeps the unsigned count from wrapping.
    for (uint32_t left = 98; left > 0; left -= left < 32 ? left : 32) {
        uint32_t piece = left < 32 ? left : 32;
        AddReply(out, seq++, piece);
        out.insert(out.end(), piece, 0x5A);
    }
    AddReply(out, seq, 3);
    out.insert(out.end(), {0x12, 0x34, 0});
    return out;
}

}  // namespace

bool WriteTransportSeeds(const std::string &root)
{
    const std::string file = root + "/fuzz_device_file", greeting = root + "/fuzz_greeting",
                      replies = root + "/fuzz_transfer_replies", target = root + "/fuzz_target_string";
    // The chain stops at the first seed that fails. The busy literal is split in two because its b
    // would otherwise be read as a further hex digit of the \x00 before it.
    return SaveSeed(file, "device.json",
                    Bytes("{\"VendorName\": \"KQSIM\", \"ProductName\": \"Simulated Scanner\", \"SerialNo\": "
                          "\"KQSIM0001\", \"VID\": \"4b51\", \"PID\": 1, \"IpAddr\": \"127.0.0.1\", "
                          "\"ScSiPort\": 40000, \"DeviceType\": 1, \"a\": {\"b\": [1, 2.5e3, true, null]}}\r\n")) &&
           SaveSeed(greeting, "device", Bytes(std::string("\x51\x4b\x01\x00\x03SN14b51&1&sn1", 17))) &&
           SaveSeed(greeting, "busy",
                    Bytes(std::string("\x00\x00\x00\x00\x00"
                                      "busy_scanning",
                                      18))) &&
           SaveSeed(replies, "listing_and_read", ListingAndRead()) &&
           SaveSeed(target, "usb", Bytes("usb:0x1234:0x5678:SN01")) &&
           SaveSeed(target, "tcpip", Bytes("tcpip:10.0.0.1:80:Vendor:Model:SN")) &&
           SaveSeed(target, "dualusb", Bytes("dualusb:1:02:0x3:4:SN"));
}
