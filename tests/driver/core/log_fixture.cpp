/*
 * Gives each test its own log directory through the environment and reads the log back as lines. A
 * test writes its configuration before StartLog, and stopping or flushing comes before reading.
 */
#include "tests/driver/core/log_fixture.h"

#include <cstdlib>

#include "driver/core/log/dbg.h"

void LogDirTest::SetUp()
{
    setenv("KQDRV_LOG_DIR", dir.path().c_str(), 1);
    gdwDebugLevel.store(0);
}

void LogDirTest::TearDown()
{
    // The log stops while its directory still exists; dir is destroyed only after TearDown.
    TerminateDbg();
    gdwDebugLevel.store(0);
    unsetenv("KQDRV_LOG_DIR");
}

std::string LogDirTest::LogText() const
{
    DbgFlush();
    return dir.Read("KQDrv.txt");
}

void LogDirTest::WriteConfig(const std::string &text, unsigned mode) { dir.Write("Debug.conf", text, mode); }

void LogDirTest::StartLog()
{
    ASSERT_TRUE(FormatConfigFilePath());
    InitializeDbg(nullptr);
}

std::vector<std::string> LogDirTest::StopLogAndReadLines()
{
    TerminateDbg();
    return SplitCrLf(LogText());
}

std::vector<std::string> SplitCrLf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // Text after the last CR LF still counts: "a\r\nb" gives "a" and "b", "a\r\n" only "a".
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
