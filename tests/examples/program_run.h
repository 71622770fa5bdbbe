// The programs as an application developer runs them: kqsim_companion in
// the background with a private home, and kq_scan_pages against it, each a
// process of its own with its output kept.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// A finished program: how it ended and what it wrote.
struct ProgramResult {
    bool blExited = false;  // it ended by itself in time (else it was killed)
    int status = -1;        // its exit status when it exited
    std::string out;
    std::string err;
};

// Runs `argv` (the program first) with `env` added to the environment,
// killing it after `timeoutSeconds`.
ProgramResult RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         int timeoutSeconds = 60);

// kqsim_companion serving from a private home until Stop (or the end).
class CompanionProcess {
public:
    CompanionProcess() = default;
    ~CompanionProcess();
    CompanionProcess(const CompanionProcess &) = delete;
    CompanionProcess &operator=(const CompanionProcess &) = delete;

    // Starts it with `args` after --home and waits until its device file is
    // written; false (with its output in Output()) when it did not serve.
    bool Start(const std::vector<std::string> &args);
    // SIGTERM, then waits; its exit status (-1 when it did not exit).
    int Stop();
    std::string Output() const;
    // The environment a client of it runs with: HOME and a private log folder.
    std::vector<std::string> ClientEnvironment() const;
    const TempDir &Dir() const { return dir_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// The example program run against a companion process, writing its pages
// below the companion's folder.
ProgramResult ScanPages(const CompanionProcess &companion, std::vector<std::string> args);
