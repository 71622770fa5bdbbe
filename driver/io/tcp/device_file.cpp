/*
 * Finds the scanner's description file under the home directory, reads it whole and turns its JSON
 * text into a CompanionDeviceFile. The path is built first, then the opened file is checked for
 * kind and size, read, logged and handed to the parser as text. Each required key is fetched,
 * checked and copied in turn, and the first bad one ends the parse. The caller's structure is
 * written only after every required field has passed, so a failure leaves it as it was.
 */
#include "driver/io/tcp/device_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/core/log/dbg.h"
#include "driver/io/tcp/mJSONParser.h"

namespace {

// Logs the file's content: one line when short, otherwise each line in
// pieces of at most 64 characters.
void LogContent(const char *text, size_t length)
{
    // Without this test the text would be split into pieces even when none of them is to be
    // logged.
    if (!DbgLevelOn(1)) return;
    if (length < 65) {
        DbgPrintf(1, "%.*s", static_cast<int>(length), text);
        return;
    }
    // A line of 150 characters is logged as 64, 64 and 22. An empty line has start equal to end
    // and logs nothing.
    size_t start = 0;
    while (start < length) {
        const void *lf = std::memchr(text + start, '\n', length - start);
        size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - text) : length;
        for (size_t piece = start; piece < end; piece += 64) {
            size_t n = end - piece < 64 ? end - piece : 64;
            DbgPrintf(1, "%.*s", static_cast<int>(n), text + piece);
        }
        // Steps over the LF. After a last line without one, start becomes length + 1, which ends
        // the loop too.
        start = end + 1;
    }
}

// Copies the value out at once, because the parser frees it on its next query. With mayCut false,
// a value needs room for its terminator: 127 characters fit a 128-byte field, 128 are refused.
bool GetText(mJSONParser &parser, const char *key, char *out, size_t size, bool mayCut)
{
    char *value = nullptr;
    int type = 0;
    if (!parser.GetKeyValue(key, &value, &type)) {
        DbgPrintf(1, " jsonParser Error Get - %s", key);
        return false;
    }
    size_t length = std::strlen(value);
    if (length >= size && !mayCut) {
        DbgPrintf(1, " jsonParser Error Get - %s (too long: %zu)", key, length);
        return false;
    }
    std::snprintf(out, size, "%s", value);
    return true;
}

// The value may be a JSON string or a bare number, since only its text is converted. In base 16
// the text 1A2B gives 6699, and a bare 10 gives 16.
bool GetNumber(mJSONParser &parser, const char *key, int base, unsigned long max, unsigned long *out)
{
    char *value = nullptr;
    int type = 0;
    if (!parser.GetKeyValue(key, &value, &type)) {
        DbgPrintf(1, " jsonParser Error Get - %s", key);
        return false;
    }
    // strtoul reports overflow only through errno, so an older error must be cleared first.
    errno = 0;
    char *end = nullptr;
    unsigned long number = std::strtoul(value, &end, base);
    // The whole text must be used up, so "12x" and an empty value fail. A leading minus is refused
    // because strtoul would accept it and wrap the result.
    if (errno != 0 || end == value || *end != '\0' || value[0] == '-' || number > max) {
        DbgPrintf(1, " jsonParser Error Get - %s (bad value %s)", key, value);
        return false;
    }
    *out = number;
    return true;
}

// "DeviceType" only picks the bulk-in chunk size (1: 64 KiB, any other
// value 128 KiB), so no value of it keeps the device from being listed: a
// missing key, or one that is not a whole decimal number of 32 bits, reads
// as 0.
uint32_t GetDeviceType(mJSONParser &parser)
{
    char *value = nullptr;
    int type = 0;
    if (!parser.GetKeyValue("DeviceType", &value, &type)) return 0;
    errno = 0;
    char *end = nullptr;
    long long number = std::strtoll(value, &end, 10);
    // Negative 32-bit values pass as well and keep their bit pattern: -1 becomes 4294967295.
    if (errno != 0 || end == value || *end != '\0' || number < INT32_MIN || number > UINT32_MAX) return 0;
    return static_cast<uint32_t>(number);
}

}  // namespace

bool IsDottedIPv4(const char *text)
{
    int octets = 0;
    const char *p = text;
    while (octets < 4) {
        if (*p < '0' || *p > '9') return false;
        int value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // Checked after each digit, so value cannot overflow: 256 fails at its third digit,
            // 0001 at its fourth. Leading zeros up to three digits, as in 001, pass.
            if (++digits > 3 || value > 255) return false;
        }
        ++octets;
        if (octets < 4) {
            if (*p != '.') return false;
            ++p;
        }
    }
    // Refuses anything after the fourth octet, such as "1.2.3.4.5" or a trailing space.
    return *p == '\0';
}

bool ParseCompanionDeviceText(const char *text, size_t length, CompanionDeviceFile *out)
{
    // Line breaks would stop the parser, which skips only spaces. The logged error index therefore
    // counts in this flattened text, not in the file.
    std::string flat;
    flat.reserve(length);
    for (size_t i = 0; i < length; ++i)
        if (text[i] != '\r' && text[i] != '\n') flat.push_back(text[i]);

    mJSONParser parser;
    long errorIndex = 0;
    // The parser takes a C string and would end at a NUL byte, so a text containing one is refused
    // before loading.
    if (flat.find('\0') != std::string::npos || !parser.Load(flat.c_str(), &errorIndex)) {
        DbgPrintf(1, " jsonParser Load fail , error index = %d", static_cast<int>(errorIndex));
        return false;
    }

    CompanionDeviceFile file{};
    unsigned long vid = 0, pid = 0, port = 0;
    // Vendor and model are display texts and may be cut to their fields; a cut
    // serial number or address would name another device, so those are refused.
    if (!GetText(parser, "VendorName", file.VendorName, sizeof file.VendorName, true)) return false;
    if (!GetText(parser, "ProductName", file.ModelName, sizeof file.ModelName, true)) return false;
    if (!GetText(parser, "SerialNo", file.SerialNumber, sizeof file.SerialNumber, false)) return false;
    if (!GetNumber(parser, "VID", 16, 0xFFFF, &vid)) return false;
    if (!GetNumber(parser, "PID", 16, 0xFFFF, &pid)) return false;
    if (!GetText(parser, "IpAddr", file.szServiceAddress, sizeof file.szServiceAddress, false)) return false;
    if (!IsDottedIPv4(file.szServiceAddress)) {
        DbgPrintf(1, " jsonParser Error Get - IpAddr (not a dotted IPv4 address)");
        return false;
    }
    if (!GetNumber(parser, "ScSiPort", 10, 65535, &port)) return false;
    file.VID = static_cast<uint16_t>(vid);
    file.PID = static_cast<uint16_t>(pid);
    file.wServicePort = static_cast<uint16_t>(port);
    file.dwDeviceType = GetDeviceType(parser);

    DbgPrintf(1, " jsonParser Get - VendorName = %s", file.VendorName);
    DbgPrintf(1, " jsonParser Get - ProductName = %s", file.ModelName);
    DbgPrintf(1, " jsonParser Get - SerialNo = %s", file.SerialNumber);
    DbgPrintf(1, " jsonParser Get - VID = %d", file.VID);
    DbgPrintf(1, " jsonParser Get - PID = %d", file.PID);
    DbgPrintf(1, " jsonParser Get - IpAddr = %s", file.szServiceAddress);
    DbgPrintf(1, " jsonParser Get - ScSiPort = %d", file.wServicePort);
    DbgPrintf(1, " jsonParser Get - DeviceType = %d", static_cast<int>(file.dwDeviceType));
    *out = file;
    return true;
}

bool CompanionDeviceFilePath(char *out, size_t size)
{
    const char *home = std::getenv("HOME");
    if (home == nullptr) {
        DbgPrintf(1, " can't find HOME path !!");
        return false;
    }
    int n = std::snprintf(out, size, "%s/Documents/Brox/Brox.json", home);
    // snprintf returns the length it needed, without the terminator. The fixed tail is 25
    // characters, so with 512 bytes a HOME of 486 characters just fits.
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool ReadCompanionDeviceFile(CompanionDeviceFile *out)
{
    char path[512];
    if (!CompanionDeviceFilePath(path, sizeof path)) {
        if (std::getenv("HOME") != nullptr) DbgPrintf(1, " json open file fail");  // too long a path
        return false;
    }
    DbgPrintf(1, "json file path = %s , content as below", path);
    // Opened without waiting: a pipe in the file's place would otherwise
    // hold the driver start until something writes to it. Only a regular
    // file is read.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        DbgPrintf(1, " json open file fail");
        return false;
    }
    struct stat st;
    // Asks the open descriptor rather than the path, so the file checked is the very one read
    // below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        DbgPrintf(1, " json open file fail");
        return false;
    }
    if (st.st_size == 0) {
        close(fd);
        DbgPrintf(1, " json file empty");
        return false;
    }
    // The size is limited before it decides the allocation.
    if (static_cast<unsigned long long>(st.st_size) > kMaxCompanionDeviceFileBytes) {
        close(fd);
        DbgPrintf(1, " json file too large (%lld bytes)", static_cast<long long>(st.st_size));
        return false;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // A read may deliver less than asked, so it repeats until the size from fstat is reached. An
    // interrupted call is retried. End of file or another error stops the loop, and the text is
    // trimmed to the bytes received.
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    LogContent(text.data(), text.size());
    return ParseCompanionDeviceText(text.data(), text.size(), out);
}
