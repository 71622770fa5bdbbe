/*
 * Points the transport at a temporary HOME and at channel names of its own, runs the simulator's
 * front on the same home and names, and afterwards undoes both. SetUp fills the options that
 * StartFront later hands to the front, so a test can still change them in between. List and Open
 * use the transport's static functions, while Leftovers asks the system itself what remains.
 */
#include "tests/driver/io/sysv/sysv_fixture.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "driver/core/test_seams.h"
#include "driver/io/KqDrvDeviceInformation.h"
#include "kqdriver.h"
#include "sim/companion/device_file_writer.h"

void SysvTest::SetUp()
{
    LogDirTest::SetUp();
    WriteConfig("DebugLevel 3\nBufferedLog 0\n");
    StartLog();
    const char *saved = std::getenv("HOME");
    hadHome_ = saved != nullptr;
    if (hadHome_) savedHome_ = saved;
    setenv("HOME", home.path().c_str(), 1);
    // The seam keeps a pointer into this fixture, so TearDown has to clear it before names is
    // destroyed.
    kq::seams::sysvChannelNames.store(&names.names);
    options.home = home.path();
    options.names = &names.names;
}

void SysvTest::TearDown()
{
    // The driver ends first, while the transport table and the front are still in place.
    KQTerminateDriver(0);
    kq::seams::transportTable.store(nullptr);
    if (front != nullptr) front->Stop();
    front.reset();
    kq::seams::sysvChannelNames.store(nullptr);
    kq::seams::sysvReplySeconds.store(0);
    if (hadHome_)
        setenv("HOME", savedHome_.c_str(), 1);
    else
        unsetenv("HOME");
    LogDirTest::TearDown();
}

void SysvTest::StartFront()
{
    front = std::make_unique<kqsim::SysvFront>(model, options);
    ASSERT_TRUE(front->Start()) << front->Error();
}

std::vector<KqDrvDeviceInformation> SysvTest::List() const
{
    KqDrvDeviceInformation *array = nullptr;
    uint32_t count = 0;
    CBXIO::GetDeviceList(&array, &count);
    std::vector<KqDrvDeviceInformation> out(array, array + count);
    FreeDeviceInformationArray(array);
    return out;
}

std::unique_ptr<IoObject> SysvTest::Open() const
{
    std::vector<KqDrvDeviceInformation> listed = List();
    if (listed.empty()) return nullptr;
    return std::unique_ptr<IoObject>(CBXIO::Create(&listed[0]));
}

std::vector<std::string> SysvTest::Leftovers() const
{
    std::vector<std::string> left;
    const std::string path = kqsim::DeviceFilePath(home.path());
    for (int project : {kBXSendQueueProject, kBXReplyQueueProject}) {
        // ftok fails when the device file does not exist, and then no queue is looked for. Without
        // IPC_CREAT msgget only finds a queue, so the probe makes none.
        key_t key = ftok(path.c_str(), project);
        if (key != -1 && msgget(key, 0) >= 0) left.push_back("queue " + std::to_string(project));
    }
    for (int i = 0; i < BXCH_COUNT; ++i) {
        int fd = shm_open(names.names.shm[i], O_RDONLY, 0);
        if (fd >= 0) {
            close(fd);
            left.push_back(names.names.shm[i]);
        }
        // lstat also counts a link whose target is gone.
        struct stat st;
        if (lstat(names.names.lock[i], &st) == 0) left.push_back(names.names.lock[i]);
    }
    return left;
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    // i * 13 alone repeats every 256 bytes; the shifted term adds one per 512, so byte 0 is 0 but
    // byte 512 is 1, and misplaced blocks show.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    return v;
}
