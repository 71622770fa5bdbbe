// The library as another project consumes it: installed into a temporary
// prefix, the example built out of the tree against the install twice (with
// pkg-config, and with find_package(kqdriver)), each build run against the
// companion service, and the installed example too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/examples/program_run.h"

namespace {

std::string RealPath(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "(" + path + " not found)";
    std::string result = real;
    std::free(real);
    return result;
}

// The libkqdriver.so.1 the program loads, as ldd finds it.
std::string LoadedLibrary(const std::string &program)
{
    const ProgramResult ldd = RunProgram({"ldd", program}, {});
    const std::string key = "libkqdriver.so.1 => ";
    const size_t at = ldd.out.find(key);
    if (at == std::string::npos) return "(none: " + ldd.out + ")";
    const size_t from = at + key.size();
    return RealPath(ldd.out.substr(from, ldd.out.find(" (", from) - from));
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (KQ_INSTRUMENTED) GTEST_SKIP() << "an out-of-tree program cannot load a sanitizer-built library";
        const ProgramResult r = RunProgram({KQ_CMAKE_COMMAND, "--install", KQ_BUILD_DIR, "--prefix", prefix()}, {},
                                           120);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    std::string prefix() const { return dir_.File("prefix"); }
    std::string libdir() const { return prefix() + "/" KQ_INSTALL_LIBDIR; }
    // The example's sources as installed beside its CMakeLists.txt.
    std::string examples() const { return prefix() + "/" KQ_INSTALL_DOCDIR "/examples"; }

    // The program scans one sheet from a fresh companion service, finding
    // the installed library.
    void ExpectItScans(const std::string &program)
    {
        SCOPED_TRACE(program);
        EXPECT_EQ(LoadedLibrary(program), RealPath(libdir() + "/libkqdriver.so.1"));
        CompanionProcess companion;
        ASSERT_TRUE(companion.Start({"--pages", "1"})) << companion.Output();
        std::vector<std::string> env = companion.ClientEnvironment();
        const ProgramResult r = RunProgram({program, "-r", "75", "-o", companion.Dir().File("pages")}, env);
        EXPECT_EQ(companion.Stop(), 0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\n1 page(s) scanned into "), std::string::npos) << r.out;
    }

    TempDir dir_;
};

TEST_F(InstallTest, TheExampleBuildsWithPkgConfigAndRuns)
{
    const std::string out = dir_.File("kq_scan_pages_pc");
    const std::string pc = "PKG_CONFIG_PATH=" + libdir() + "/pkgconfig";
    const ProgramResult flags = RunProgram({"pkg-config", "--cflags", "--libs", "kqdriver"}, {pc});
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("-lkqdriver"), std::string::npos) << flags.out;
    const ProgramResult version = RunProgram({"pkg-config", "--modversion", "kqdriver"}, {pc});
    EXPECT_EQ(version.out, KQ_PROJECT_VERSION "\n");
    // As a makefile would: the flags from pkg-config, the run path our own.
    const std::string command = "cc -std=c11 -o '" + out + "' '" + examples() + "/scan_pages.c' '" + examples() +
                                "/scan_options.c' $(pkg-config --cflags --libs kqdriver) -pthread " +
                                "-Wl,-rpath,$(pkg-config --variable=libdir kqdriver)";
    const ProgramResult build = RunProgram({"/bin/sh", "-c", command}, {pc}, 120);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    ExpectItScans(out);
}

TEST_F(InstallTest, TheExampleBuildsWithFindPackageAndRuns)
{
    const std::string build = dir_.File("build");
    const ProgramResult configure = RunProgram(
        {KQ_CMAKE_COMMAND, "-S", examples(), "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix()}, {}, 120);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const ProgramResult made = RunProgram({KQ_CMAKE_COMMAND, "--build", build}, {}, 120);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    ExpectItScans(build + "/kq_scan_pages");
}

TEST_F(InstallTest, TheInstalledExampleRuns) { ExpectItScans(prefix() + "/bin/kq_scan_pages"); }

}  // namespace
