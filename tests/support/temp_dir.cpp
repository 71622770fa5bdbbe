/*
 * Makes a uniquely named directory on construction and deletes its tree on destruction, with files
 * written and read by name under it in between.
 */
#include "tests/support/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }
}  // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kqtest.XXXXXX";
    // Replaces the X's in place, so the pattern must be a writable buffer.
    char *made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

// FTW_DEPTH visits contents before their directory, which remove needs empty; FTW_PHYS keeps the
// walk from following symlinks.
TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void TempDir::Write(const std::string &name, const std::string &text, unsigned mode) const
{
    std::string file = File(name);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Unlike the mode at creation, this one is not narrowed by the umask.
    chmod(file.c_str(), mode);
}

std::string TempDir::Read(const std::string &name) const { return ReadWholeFile(File(name)); }

bool TempDir::Exists(const std::string &name) const { return access(File(name).c_str(), F_OK) == 0; }

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
