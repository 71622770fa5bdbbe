// The driver's connection to one device: the device command set (12-byte
// command blocks, at most one data phase, a 3-byte status, a 44-byte sense
// record behind a failed command) over a transport that moves the bytes.
//
// Every operation returns true or false; the reason of a failure is left in
// lErrorCode: -2023 for a transport failure, a control-id mismatch or an
// undefined status, the sense-derived code for a check condition, or a code
// the operation sets itself.
//
// Log levels: 1 for sense results, failures and the inquiry dump; 2 for the
// operations; 3 for every command block.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "driver/core/KQDrvThreadType.h"
#include "driver/core/kqobj.h"
#include "driver/io/KqDrvDeviceInformation.h"
#include "driver/io/command_set.h"
#include "driver/io/sense.h"

// IO types of the pass-through doors. A control transfer's data is its
// 8-byte setup packet followed by its data stage; the direction of a bulk
// transfer is the caller's "Direct": nonzero reads from the device (bulk
// in), zero writes to it (bulk out). Interrupt transfers read.
enum KQUSBIOTYPE : uint32_t {
    KQUSBIO_CONTROL = 2,
    KQUSBIO_BULK_DIRECT = 3,  // bulk in
    KQUSBIO_BULK = 4,         // bulk out
    KQUSBIO_INTERRUPT = 5,    // interrupt in
};

// The setup packet ahead of a control transfer's data stage.
constexpr uint32_t kSetupPacketSize = 8;
// The setup packet's data stage length (wLength, little-endian as USB has it).
inline uint16_t SetupDataLength(const uint8_t *setup) { return static_cast<uint16_t>(setup[6] | (setup[7] << 8)); }

class IoObject : public KQObj {
public:
    IoObject();
    // Ends the IO lock bracket and terminates the device with this class's
    // own operations; a transport closes its connection in its destructor.
    virtual ~IoObject();
    IoObject(const IoObject &) = delete;
    IoObject &operator=(const IoObject &) = delete;

    virtual bool InitializeDevice(KqDrvDeviceInformation *info);
    virtual bool TerminateDevice();
    virtual bool CheckDevice();
    virtual bool RequestSense(uint8_t flag);
    virtual bool ProcessSense();
    virtual bool MediaCheck(uint8_t *data, uint32_t length, uint8_t kind);
    virtual bool Inquiry(uint8_t *data, uint32_t length, uint8_t *table, uint16_t tableLength);
    virtual bool Inquiry(uint8_t *data, uint32_t length, uint8_t *table, uint16_t tableLength, uint8_t page);
    virtual bool ReserveUnit(uint8_t value);
    virtual bool ReleaseUnit(uint8_t value);
    virtual bool SetWindow(uint8_t *descriptor, uint32_t length);
    virtual bool Read(uint8_t *data, uint32_t length, uint16_t dataType);
    virtual bool ReadWithControlLink(uint8_t *data, uint32_t length, uint16_t dataType, uint8_t link);
    virtual bool ReadImage(void *record, uint8_t *front, uint8_t *rear, uint32_t length, uint16_t dataType,
                           uint32_t *got);
    virtual bool Send(uint8_t *data, uint32_t length, uint16_t dataType);
    // One command: the 12-byte block, then readLength bytes in or, when
    // readLength is 0, writeLength bytes out, then the status. Every
    // transport keeps this contract and ends with CheckReply.
    virtual bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) = 0;
    // One raw transfer of a pass-through door, outside the command set: no
    // control id, status or sense is looked at. `extra` is the time-out in
    // seconds (0: none). A transport that cannot make the transfer (see
    // PassSupported) refuses it with -2005 before anything moves; a failed
    // transfer gives -2023. The base class has no wire and refuses all.
    virtual bool DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra);
    // Whether the transport can make this transfer: its kind, its direction
    // (a control transfer's setup) and its length.
    virtual bool PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const;
    virtual void FilterBeforeIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength);
    virtual void FilterAfterIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength,
                               bool *handled);
    virtual bool GetButtonStatus(uint8_t *status) = 0;
    virtual bool PrepareReadImage();
    virtual bool FinishReadImage();
    // The IO lock bracket: one thread at a time runs commands on the device.
    // A bracket waits while another thread holds the lock and nests on the
    // thread that holds it; its end gives back one level of the calling
    // thread's own brackets (an end without a bracket of this thread open
    // changes nothing). The start checks the device and reopens it when the
    // check fails.
    virtual bool IoLockStart();
    virtual bool IoLockEnd();

    // A bracket that does not check the device: the job's closing commands
    // go to the connection as it is, whether or not it still works.
    void IoLockTake() { AcquireIoLock(); }

    // Holds of the lock beyond one call (KQIOLock, the calibration steps):
    // taken as a bracket is, kept until released. Any thread may release a
    // hold; a hold ends only once the holder's open brackets have ended too.
    bool IoLockHold();
    // Ends one hold; false when none is held.
    bool IoLockRelease();
    // Ends every hold (the device's use ends, the driver stops).
    void IoLockDropHolds();
    // For tests: the threads waiting for the lock, and the holds kept.
    uint32_t IoLockWaiters() const;
    uint32_t IoLockHolds() const;

    // The largest data phase one command or pass-through transfer may move
    // on this transport.
    virtual uint32_t MaxDataPhase() const { return kMaxDataPhase; }
    static constexpr uint32_t kMaxDataPhase = 64u << 20;

    bool GetCtrlID(uint16_t *id) const;
    void SetIOTimeout(uint32_t timeout);
    // A lock name for the device: a fixed prefix followed by the letters and
    // digits of the input, cut to the output's size (always ended). Nothing
    // in the driver asks for one.
    void GetLockName(const char *in, char *out, size_t outSize) const;
    // Clears the whole field when none of its first length bytes ends it.
    static void CheckAndFixString(char *text, int length);

    // At most this many reopens of a device whose check keeps failing.
    static constexpr int kMaxReopenAttempts = 3;

    KqDrvDeviceInformation DeviceInfo;
    uint8_t bDeferMultifeed = 0;
    uint8_t bStoredMultifeed = 0;
    uint8_t bFirstReadPending = 0;
    uint32_t dwIOTimeout = 0;
    uint8_t bDelaySendData = 0;
    uint8_t bSenseData[kSenseRecordSize] = {};
    uint32_t dwSenseInfo = 0;
    uint32_t dwImageWidth = 0;
    uint32_t dwImageHeight = 0;
    uint32_t dwImageSize = 0;
    uint32_t dwSenseExtra = 0;
    uint32_t dwImageScanMode = 0;
    uint16_t wImageJPEGDRI = 0;
    // The last image read of both sides, side by side: each side's valid
    // bytes and whether its page ended with it.
    uint32_t dwLastFrontSize = 0;
    uint32_t dwLastRearSize = 0;
    bool blLastFrontEnd = false;
    bool blLastRearEnd = false;
    char szLinkText[16];
    char szBusText[16];
    uint16_t wCtrlID;
    uint8_t bRequestSenseCommand[kCommandBlockSize];
    uint8_t bMediaCheckCommand[kCommandBlockSize];
    uint8_t bInquiryCommandBlock[kCommandBlockSize];
    uint8_t bReserveUnitCommand[kCommandBlockSize];
    uint8_t bReleaseUnitCommand[kCommandBlockSize];
    uint8_t bSetWindowCommand[kCommandBlockSize];
    uint8_t bReadCommand[kCommandBlockSize];
    uint8_t bSendCommand[kCommandBlockSize];

protected:
    // The end of every transport's DoIo, after it moved all phases: the
    // control id of the data read (unless the data type is image data) and of
    // the status, then the status byte. A check condition reads the sense
    // (unless the command was a request sense); an undefined status fails.
    bool CheckReply(const uint8_t *command, const uint8_t *data, uint32_t readLength, const uint8_t *status);
    // The phases of one command in the contract's order over a transport's
    // wire (SendCommand(block), Receive(data, n), SendData(data, n), each
    // true when it moved every byte), with the contract's failure lines. The
    // status is read even after a failed data check, so the byte stream
    // stays in step.
    template <class Wire>
    bool RunPhases(Wire &wire, uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength);
    // The pass-through of a transport whose wire carries only the command
    // set's phases: the command request (a control transfer of type 0x40,
    // request 4, carrying one 12-byte block), bulk reads and bulk writes of
    // at most MaxDataPhase bytes. There is no other control transfer and no
    // interrupt transfer on such a wire.
    bool PhasePassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const;
    template <class Wire>
    bool PassPhase(Wire &wire, KQUSBIOTYPE kind, uint8_t *data, uint32_t length);
    // A failed phase: logs the line, sets -2023 and returns false.
    bool FailTransport(const char *line);
    // An argument the command cannot carry: -2005 and false, nothing sent.
    bool FailParameter();
    // The transport's "=>... cmd=0x%02X  %02X ..." line, checked against the
    // level before anything is formatted.
    static void LogCommandBlock(const char *prefix, const uint8_t *command);

private:
    struct ImageSide;
    // Takes the lock for the calling thread (waiting for another holder) as
    // one more bracket level.
    void AcquireIoLock();
    // Frees the lock when no level of any kind is left. Under mIoLock.
    void FreeIoLockIfUnused();

    mutable mutex_Info mIoLock{};
    cond_Info cIoLock{};
    bool blIoLockOwned = false;  // the fields below are under mIoLock
    uint64_t qwIoLockOwner = 0;
    uint32_t dwIoLockBrackets = 0;
    uint32_t dwIoLockHolds = 0;
    uint32_t dwIoLockWaiters = 0;
    bool ReadImageSide(uint8_t *buffer, uint32_t length, uint16_t dataType, bool front, ImageSide *side);
    bool ControlIdMatches(const uint8_t *bytes) const;
};

template <class Wire>
bool IoObject::RunPhases(Wire &wire, uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    if (!wire.SendCommand(command)) return FailTransport("DoIo: Write command error");
    if (readLength != 0) {
        if (!wire.Receive(data, readLength)) return FailTransport("DoIo : Read data error");
    } else if (writeLength != 0) {
        if (bDelaySendData) usleep(1000);
        if (!wire.SendData(data, writeLength)) return FailTransport(" DoIO: Write data error");
    }
    uint8_t status[kStatusSize];
    if (!wire.Receive(status, kStatusSize)) return FailTransport("DoIO: Read status from error");
    return CheckReply(command, data, readLength, status);
}

template <class Wire>
bool IoObject::PassPhase(Wire &wire, KQUSBIOTYPE kind, uint8_t *data, uint32_t length)
{
    if (!PhasePassSupported(kind, data, length)) return FailParameter();
    bool ok;
    switch (kind) {
    case KQUSBIO_CONTROL: ok = wire.SendCommand(data + kSetupPacketSize); break;
    case KQUSBIO_BULK_DIRECT: ok = wire.Receive(data, length); break;
    default: ok = wire.SendData(data, length); break;
    }
    return ok || FailTransport("DoIoPass: transfer failed");
}
