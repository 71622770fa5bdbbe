/*
 * kqdriver.h - the public C interface of the scanner driver library.
 *
 * Every function returns a signed long: 0 for success or a negative driver
 * error code (KQ_ERR_*). Functions on a device take a reserved value first
 * (pass 0), then a pointer to the device handle, then their own arguments.
 * The header compiles as C and as C++.
 */
#ifndef KQDRIVER_H
#define KQDRIVER_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KQ_API __attribute__((visibility("default")))
#else
#define KQ_API
#endif

/* Driver error codes. */
enum {
    KQ_OK = 0,
    KQ_ERR_DRIVER_BUSY = -2000,
    KQ_ERR_SCANNER_BUSY = -2001,
    KQ_ERR_HANDSHAKE_TIMEOUT = -2003,
    KQ_ERR_PARAMETER = -2005,
    KQ_ERR_NO_MEMORY = -2006,
    KQ_ERR_SCANNER_LOCKED = -2008,
    KQ_ERR_WARM_UP = -2009,
    KQ_ERR_READ_ABORT = -2010,
    KQ_ERR_PAPER_JAM = -2013,
    KQ_ERR_ADF_COVER_OPEN = -2014,
    KQ_ERR_NO_PAPER = -2015,
    KQ_ERR_NO_WINASPI = -2018,
    KQ_ERR_NO_SCANNER = -2019,
    KQ_ERR_CALIBRATION = -2020,
    KQ_ERR_HOME_POSITION = -2021,
    KQ_ERR_END_OF_PAGE = -2022,
    KQ_ERR_SYSTEM = -2023,
    KQ_ERR_WRITE_NVRAM = -2024,
    KQ_ERR_SKEW = -2033,
    KQ_ERR_END_OF_FILE = -2038,
    KQ_ERR_BLANK_PAGE = -2039,
    KQ_ERR_LAMP_CHECK = -2041,
    KQ_ERR_STAPLE = -2044,
    KQ_ERR_EOS_MARK = -2045,
    KQ_ERR_UNKNOWN = -2999,
    KQ_ERR_FLATBED_DRAM = -3003,
    KQ_ERR_ADF_DRAM = -3004,
    KQ_ERR_FLATBED_LAMP = -3005,
    KQ_ERR_ADF_LAMP = -3006,
    KQ_ERR_FLATBED_COVER_OPEN = -3007,
    KQ_ERR_MULTIFEED = -3101,
    KQ_ERR_EOP_MULTIFEED = -60000,
    KQ_ERR_EOP_BLANK_PAGE = -60001
};

/* Driver start and stop. */

/* Starts the driver and opens every scanner it finds. The low 16 bits of
 * dwControl are the control id; when they are 0 the high 16 bits are used.
 * pSetting is accepted and not interpreted (may be NULL). */
KQ_API long KQInitializeDriverEx(unsigned int dwControl, void *pSetting);
KQ_API long KQInitializeDriver(unsigned int dwControl);
/* Stops the driver, ends running jobs and closes every device. Always 0. */
KQ_API long KQTerminateDriver(unsigned int dwReserved);
/* Sets the debug level and log directory (made when missing). Always 0.
 * Works whether or not the driver is started. */
KQ_API long KQSetDebugMode(unsigned int dwReserved, unsigned int dwLevel, const char *pPath);

#ifdef __cplusplus
}
#endif

#endif /* KQDRIVER_H */
