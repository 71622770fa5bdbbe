/*
 * Builds the device file's JSON line and replaces the file by writing a temporary neighbour and
 * renaming it, so that a reader sees either the old text or the whole new one.
 */
#include "sim/companion/device_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kqsim {

namespace {

std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An existing directory counts as success, as on a later start.
bool MakeDirectory(const std::string &path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

std::string DeviceFilePath(const std::string &home) { return home + "/Documents/Brox/Brox.json"; }

std::string DeviceFileText(const DeviceFileFields &f)
{
    char ids[64];
    // Four digits with leading zeros, unlike the greeting: 0x0045 is "0045" here and "45" there.
    std::snprintf(ids, sizeof ids, "\"VID\": \"%04x\", \"PID\": \"%04x\"", f.wVendorId, f.wProductId);
    return "{\"VendorName\": " + Quoted(f.vendor) + ", \"ProductName\": " + Quoted(f.product) +
           ", \"SerialNo\": " + Quoted(f.serial) + ", " + ids + ", \"IpAddr\": " + Quoted(f.address) +
           ", \"ScSiPort\": " + std::to_string(f.wPort) + ", \"DeviceType\": " + std::to_string(f.dwDeviceType) + "}\n";
}

bool WriteDeviceFile(const std::string &home, const DeviceFileFields &fields)
{
    // mkdir makes one level at a time, so the parent goes first and home itself must exist.
    if (!MakeDirectory(home + "/Documents") || !MakeDirectory(home + "/Documents/Brox")) return false;
    const std::string path = DeviceFilePath(home);
    const std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = DeviceFileText(fields);
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that it runs even after a failed or short write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace kqsim
