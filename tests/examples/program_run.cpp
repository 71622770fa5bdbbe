/*
 * Starts child processes with their output sent to files, polls for their end and turns wait
 * statuses into results. Both the one-shot run and the background companion go through Spawn and
 * WaitFor, and a child that outlasts its limit is killed and then reaped. The companion's folder
 * ties the two together: it holds the companion's home, the client's log folder and the pages that
 * ScanPages asks for.
 */
#include "tests/examples/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char **environ;

namespace {

// Starts argv with stdout and stderr into the two files.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &out,
            const std::string &err)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    for (char **e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    // An added NAME=value replaces the inherited one.
    for (const std::string &add : env) {
        // The name keeps its '=', so adding "HOME=/x" removes "HOME=/root" but not "HOMEPATH=/y".
        // Each added string must contain '=': without one, npos + 1 wraps to 0 and the empty name
        // matches every entry.
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(entries, [&](const std::string &e) { return e.starts_with(name); });
        entries.push_back(add);
    }
    // Pointers are taken only once entries is final, since growing or erasing could move the
    // strings they point into.
    std::vector<char *> envp;
    for (std::string &e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno; any failure becomes pid -1
    // for the callers.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `timeoutMs` for the process; its wait status, or none.
bool WaitFor(pid_t pid, int timeoutMs, int *status)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        // On false after a timeout the child is still running and unreaped, so the caller has to
        // kill it and wait for it.
        if (done < 0 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env, int timeoutSeconds)
{
    TempDir dir;
    ProgramResult result;
    const pid_t pid = Spawn(argv, env, dir.File("out"), dir.File("err"));
    if (pid < 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    if (WaitFor(pid, timeoutSeconds * 1000, &status)) {
        result.blExited = WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        // SIGKILL cannot be caught, so the blocking wait ends; result keeps blExited false and
        // status -1.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    result.out = dir.Read("out");
    result.err = dir.Read("err");
    return result;
}

CompanionProcess::~CompanionProcess() { Stop(); }

bool CompanionProcess::Start(const std::vector<std::string> &args)
{
    mkdir(dir_.File("home").c_str(), 0700);
    mkdir(dir_.File("log").c_str(), 0700);
    std::vector<std::string> argv = {KQ_COMPANION_PROGRAM, "--home", dir_.File("home")};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Spawn(argv, {}, dir_.File("companion.out"), dir_.File("companion.err"));
    if (pid_ < 0) return false;
    const std::string deviceFile = dir_.File("home/Documents/Brox/Brox.json");
    // 2000 polls of 5 ms give the companion roughly 10 seconds. An empty file does not count, as
    // it can exist before its content is written.
    for (int i = 0; i < 2000; ++i) {
        struct stat st {};
        if (stat(deviceFile.c_str(), &st) == 0 && st.st_size > 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped here, so its pid is forgotten lest Stop signal an
            // unrelated process.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout pid_ stays set, which lets Stop or the destructor end the process.
    return false;
}

int CompanionProcess::Stop()
{
    // Makes a repeated Stop harmless, including the destructor's after an explicit one.
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitFor(pid_, 10000, &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CompanionProcess::Output() const { return dir_.Read("companion.out") + dir_.Read("companion.err"); }

std::vector<std::string> CompanionProcess::ClientEnvironment() const
{
    return {"HOME=" + dir_.File("home"), "KQDRV_LOG_DIR=" + dir_.File("log")};
}

ProgramResult ScanPages(const CompanionProcess &companion, std::vector<std::string> args)
{
    args.insert(args.begin(), {KQ_SCAN_PAGES_PROGRAM, "-o", companion.Dir().File("pages")});
    return RunProgram(args, companion.ClientEnvironment());
}
