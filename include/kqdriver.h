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

#include <stdint.h>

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

/* The element type of KQGeneralOperation's data, with the size of one
 * element; any other value counts as size 0. */
typedef int32_t DDS_DATA_TYPE;
enum {
    DDS_TYPE_INT8 = 2,   /* 1 byte */
    DDS_TYPE_INT16 = 3,  /* 2 */
    DDS_TYPE_INT32 = 4,  /* 4 */
    DDS_TYPE_INT64 = 5,  /* 8 */
    DDS_TYPE_UINT8 = 6,  /* 1 */
    DDS_TYPE_UINT16 = 7, /* 2 */
    DDS_TYPE_UINT32 = 8, /* 4 */
    DDS_TYPE_CHAR = 9,   /* 1 */
    DDS_TYPE_BYTE = 10,  /* 1 */
    DDS_TYPE_WORD = 11,  /* 2 */
    DDS_TYPE_DWORD = 12, /* 4 */
    DDS_TYPE_QWORD = 13, /* 8 */
    DDS_TYPE_FLOAT = 14, /* 4 */
    DDS_TYPE_DOUBLE = 15 /* 8 */
};

/* Operations of KQGeneralOperation. */
enum { KQ_GENERAL_READ = 1, KQ_GENERAL_WRITE = 2 };

/* Version of every application record below. */
enum { KQ_RECORD_VERSION = 200 };

/*
 * Application records. Byte-packed, little-endian host integers; each begins
 * with its version (200) and its size. Area fields (Left, Top, Width, Length)
 * are always in units of 1/300 inch.
 */
#pragma pack(push, 1)

/* What to scan and how (116 bytes), handed to the driver by KQSetParameter. */
typedef struct SCANPARAMETER_UNION {
    uint16_t Version;              /* 0: 200 */
    uint16_t Size;                 /* 2: logged, not checked */
    uint16_t BaseRes;              /* 4: logged only */
    uint8_t Reserved6[2];          /* 6 */
    uint32_t Left;                 /* 8 */
    uint32_t Top;                  /* 12 */
    uint32_t Width;                /* 16 */
    uint32_t Length;               /* 20: 0xFFFFFFFF with LineNum 0xFFFFFFFF: to the end of the paper */
    uint16_t XRes;                 /* 24: dots per inch */
    uint16_t YRes;                 /* 26 */
    uint32_t PixelNum;             /* 28: pixels per line */
    uint32_t LineNum;              /* 32: lines per page, 0xFFFFFFFF unknown */
    uint32_t BytesPerLine;         /* 36: may exceed PixelNum * BitsPerPixel / 8 */
    uint32_t ScanMode;             /* 40: low 24 bits the base mode, high byte the transfer form */
    uint16_t ScanMethod;           /* 44: 0 flatbed, 1 sheet feeder front, 4 both sides, 2 3 5 others */
    uint16_t Compression;          /* 46 */
    uint8_t BitsPerPixel;          /* 48: 1, 4, 8, 12, 16, 24, 32 or 48 */
    uint8_t SpeedMode;             /* 49 */
    int8_t Contrast;               /* 50 */
    int8_t Brightness;             /* 51 */
    uint8_t DitherIndex;           /* 52: halftone pattern, from 1 */
    uint8_t Highlight;             /* 53 */
    uint8_t Shadow;                /* 54 */
    uint8_t ColorFilter;           /* 55: 0 none, 1 to 3 a channel */
    uint8_t Invert;                /* 56 */
    uint16_t CtrlMode;             /* 57: bit 0 page mode, bit 1 fixed size, bit 2 continuous */
    uint8_t CacheMode;             /* 59 */
    uint32_t CacheSize;            /* 60 */
    uint32_t JobPages;             /* 64: 0 no limit */
    uint32_t DetectFeedLength;     /* 68: 0 off */
    uint8_t byBackgroundLines;     /* 72: 0 lets the model choose */
    uint8_t Threshold;             /* 73 */
    uint16_t TuneScanLengthBottom; /* 74 */
    uint16_t TuneScanLengthTop;    /* 76 */
    uint16_t TuneScanLengthLeft;   /* 78 */
    uint16_t TuneScanLengthRight;  /* 80 */
    uint16_t DeviceOptionWord;     /* 82: passed to the device as is */
    uint8_t DeviceOptionByte;      /* 84: passed to the device as is */
    uint8_t DeviceOptionBits;      /* 85: bits 0-2 passed to the device */
    uint8_t Reserved86[10];        /* 86 */
    uint32_t ExtParam0;            /* 96: option bits */
    uint32_t ExtParam1;            /* 100 */
    uint32_t ExtParam2;            /* 104 */
    uint32_t ExtParam3;            /* 108 */
    uint32_t ExtParam4;            /* 112 */
} SCANPARAMETER_UNION;

/* Image processing done by the device itself, one per side (132 bytes),
 * handed to the driver by KQSetHWProcess. A crop margin is sign and
 * magnitude: bit 7 set means negative, bits 0-6 are the magnitude. */
typedef struct HWIMAGEPROCPARAMETER_UNION {
    uint16_t Version;                /* 0: 200 */
    uint16_t Size;                   /* 2 */
    uint8_t AutoColor;               /* 4 */
    uint8_t BlurLevel;               /* 5 */
    uint8_t SharpenLevel;            /* 6 */
    uint8_t RemoveBG;                /* 7 */
    uint8_t BlankDetect;             /* 8 */
    uint8_t Hori_MagSwitch;          /* 9 */
    uint8_t Ver_MagSwitch;           /* 10 */
    uint8_t WatermarkSwitch;         /* 11 */
    uint8_t ImageMode;               /* 12 */
    uint8_t AutoOrientation;         /* 13 */
    uint8_t CropDeskew;              /* 14 */
    uint16_t CropDeskewMarginBottom; /* 15 */
    uint16_t CropDeskewMarginRight;  /* 17 */
    uint16_t CropDeskewMarginTop;    /* 19 */
    uint16_t CropDeskewMarginLeft;   /* 21 */
    uint8_t Rotate;                  /* 23 */
    uint32_t ImageWidthResize;       /* 24 */
    uint32_t ImageHeightResize;      /* 28 */
    uint8_t CropBgPaddingR;          /* 32 */
    uint8_t CropBgPaddingG;          /* 33 */
    uint8_t CropBgPaddingB;          /* 34 */
    uint8_t EraseVerticalLine;       /* 35 */
    uint8_t Descreen;                /* 36 */
    uint8_t ColorMatrix;             /* 37 */
    uint8_t CropCarrierSheetMode;    /* 38 */
    uint8_t Reserved39[93];          /* 39 */
} HWIMAGEPROCPARAMETER_UNION;

/* What the device reports about the image of the current page (64 bytes),
 * returned by KQRequestImageInfo. */
typedef struct IMAGEINFORMATION_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 64 */
    uint32_t Width;         /* 4: pixels per line */
    uint32_t Height;        /* 8: lines */
    uint32_t ImageSize;     /* 12: bytes */
    uint32_t BytesPerLine;  /* 16 */
    uint32_t ScanMode;      /* 20: base scan mode */
    uint16_t JPEGDRI;       /* 24: restart interval of the device's JPEG data */
    uint8_t Reserved26[38]; /* 26: always 0 */
} IMAGEINFORMATION_UNION;

/* The codes describing the data of one callback call (88 bytes): the read's
 * status, then its message, then end of scan (-2045), end of file (-2038)
 * and end of page (-2022); combined codes come split into their parts.
 * Unused entries are 0. */
typedef struct STATUSLIST {
    uint16_t wVersion;      /* 0: 200 */
    uint16_t wSize;         /* 2: 88 */
    uint8_t Reserved4[4];   /* 4 */
    int64_t lCode[6];       /* 8 */
    uint8_t Reserved56[32]; /* 56 */
} STATUSLIST;

/* One scanner of the device list. Every text is a block of its own (256, 64,
 * 64, 128 and 10 bytes), freed with KQMemFree like the list itself. */
typedef struct DEVLISTNODE {
    char *DeviceName; /* target string, the name KQInitializeDevice opens */
    char *VendorName;
    char *ModelName;
    char *SerialNumber;
    char *Interface; /* "usb", "scsi", "dualusb", "tcpip", "virtual" or "???" */
    uint32_t VID;
    uint32_t PID;
    char *Address;             /* always NULL */
    struct DEVLISTNODE *pNext; /* NULL in the last node */
} DEVLISTNODE;

/* The device list handed out by KQGetDeviceList. */
typedef struct DEVLIST {
    uint16_t wVersion;  /* 200 */
    DEVLISTNODE *pNode; /* the first node, NULL when no scanner was found */
} DEVLIST;
/* ---- Device ability and imprinter records ---- */

/* What an opened device can do (242 bytes), built by KQGetDeviceAbility from
 * the device's inquiry data. The record and each of its five texts are
 * blocks the application frees with KQMemFree. Inquiry positions are those
 * of the device's inquiry record; BE numbers there are big-endian. */
typedef struct SCANNERDEVICEABILITY_VER200 {
    uint16_t Version;                /* 0: 200 */
    uint16_t Size;                   /* 2: 242 */
    char *pszInquiryText[3];         /* 4: the texts at the positions in inquiry bytes 8-9, 10-11, 12-13 */
    char *pszInterface;              /* 28: the interface text ("USB", "virtual" or the link's own) */
    char *pszBus;                    /* 36: the bus text */
    uint16_t wBaseResolution;        /* 44: inquiry BE16 16-17 */
    uint32_t dwDimension[6];         /* 46: inquiry BE24 18-20, 21-23, ... 33-35 */
    uint16_t wDimension[6];          /* 70: inquiry BE16 36-37, ... 46-47 */
    uint8_t Reserved82[2];           /* 82 */
    uint8_t bListCount;              /* 84: the inquiry byte at the position in bytes 48-49 */
    uint8_t Reserved85[3];           /* 85 */
    uint32_t dwImageAbilities;       /* 88: inquiry BE24 51-53 */
    uint32_t dwScanSources;          /* 92: inquiry BE16 54-55 */
    uint32_t dwSpecialModes;         /* 96: inquiry BE16 56-57 */
    uint16_t wMaxXResolution;        /* 100 */
    uint16_t wMaxYResolution;        /* 102 */
    uint16_t wMaxYResolutionFlatbed; /* 104 */
    uint8_t Reserved106;             /* 106 */
    uint8_t bHalftoneCount;          /* 107: at most 8 */
    uint8_t bHalftones[8];           /* 108 */
    uint8_t bSecondListCount;        /* 116: at most 8 */
    uint8_t bSecondList[8];          /* 117 */
    uint8_t bPixelBoundary[6];       /* 125: inquiry bytes 70-75 */
    uint8_t bInquiry76;              /* 131 */
    uint8_t bInquiry77;              /* 132 */
    uint8_t bPixelBoundaryExtra[2];  /* 133: inquiry bytes 78-79, or 71-72 when 0 */
    uint8_t bYCCAbilities;           /* 135: inquiry byte 93 */
    uint16_t wMinResolution;         /* 136 */
    uint8_t bPaddingColours[9];      /* 138: inquiry bytes 103-111 */
    uint8_t bInquiry97Bit4;          /* 147: 1 when inquiry byte 97 has 0x10 */
    uint8_t Reserved148[10];         /* 148 */
    uint32_t dwAbility[4];           /* 158: the four ability words */
    uint8_t Reserved174[4];          /* 174 */
    uint16_t wInquiry121;            /* 178: inquiry BE16 121-122 */
    uint16_t wInquiry123;            /* 180: inquiry BE16 123-124 */
    uint16_t wMaxXResolutionFlatbed; /* 182: extended table BE16 2-3 */
    uint8_t Reserved184;             /* 184 */
    uint8_t bExtendedByte7;          /* 185: extended table byte 7 */
    uint8_t Reserved186[56];         /* 186 */
} SCANNERDEVICEABILITY_VER200;

/* How the imprinter prints (96 bytes), handed to KQSetImprinterParameter.
 * Glyph sizes are in 2-byte units: a font block holds 2 x (sum of sizes)
 * bytes. */
typedef struct ImprinterParameter {
    uint16_t Version;                        /* 0 */
    uint16_t Size;                           /* 2 */
    uint8_t EnableCounter;                   /* 4 */
    uint8_t EnablePrintImage;                /* 5 */
    uint8_t CounterLength;                   /* 6 */
    uint8_t DigitNumberDirection;            /* 7 */
    uint8_t CounterGlyphCode[10];            /* 8 */
    uint8_t CounterGlyphSize[10];            /* 18 */
    uint32_t dwCounterStartValue;            /* 28 */
    uint32_t dwCounterYPosition;             /* 32 */
    uint32_t dwPrintImageYPosition;          /* 36 */
    uint32_t dwPrintImageSize;               /* 40: bytes of the print image */
    uint8_t DateTimeType;                    /* 44: 0 none, 1 to 6 */
    uint8_t DateTimeSeparateSymbolDirection; /* 45 */
    uint8_t DateTimeGlyphCode[6];            /* 46 */
    uint8_t DateTimeGlyphSize[6];            /* 52 */
    uint32_t dwDateTimeYPosition;            /* 58 */
    uint8_t EnableMultiPagesSetting;         /* 62 */
    uint32_t dwMultiPagesSettingSize;        /* 63: bytes, one setting per page */
    uint8_t CounterControl;                  /* 67 */
    uint8_t Reserved68[28];                  /* 68 */
} ImprinterParameter;

/* What the imprinter reports (121 bytes), from KQGetImprinterAbility; a
 * block the application frees with KQMemFree. */
typedef struct IMPRINTERABILITY_UNION {
    uint16_t Version;          /* 0: 200 */
    uint16_t Size;             /* 2: 121 */
    uint8_t Reserved4;         /* 4 */
    uint8_t bStatusA[8];       /* 5: imprinter status bytes 18-25 */
    uint8_t bStatusB[8];       /* 13: status bytes 26-33 */
    uint8_t Reserved21[16];    /* 21 */
    uint8_t bStatusC[4];       /* 37: status bytes 14-17 */
    uint8_t Reserved41[4];     /* 41 */
    uint32_t dwInformation[4]; /* 45: the information's numbers at 7, 11, 15 and 19 */
    uint8_t Reserved61[60];    /* 61 */
} IMPRINTERABILITY_UNION;

/* The NVM record (host order), as KQReadNVMData returns it and
 * KQWriteNVMData takes it: layout 1 (132 bytes, Version 100) or layout 2
 * (261 bytes, Version 200), as the device keeps it. Fields are unaligned. */
typedef struct NVMDATA_VER100 {
    uint16_t CtrlID;                  /* 0 */
    uint8_t Version;                  /* 2: 100 */
    uint8_t Size;                     /* 3: 132 */
    uint32_t PadScanCount;            /* 4 */
    uint32_t ADFSingleModeScanCount;  /* 8 */
    uint32_t ADFDuplexModeScanCount;  /* 12 */
    uint32_t FlatbedScanCount;        /* 16 */
    uint16_t LeadingEdgeFletbed;      /* 20 */
    uint16_t SideEdgeFletbed;         /* 22 */
    uint16_t LeadingEgdeADFFrontPage; /* 24 */
    uint16_t SideEdgeADFFrontPage;    /* 26 */
    uint16_t LeadingEdgeADFRearPage;  /* 28 */
    uint16_t SideEdgeADFRearPage;     /* 30 */
    uint16_t BornMonth;               /* 32 */
    uint16_t BornDay;                 /* 34 */
    uint16_t BornYear;                /* 36 */
    uint16_t FirstScanMonth;          /* 38 */
    uint16_t FirstScanDay;            /* 40 */
    uint16_t FirstScanYear;           /* 42 */
    uint16_t VerticalMagnification;   /* 44 */
    uint16_t HorizontalMagnification; /* 46 */
    uint8_t CCDType;                  /* 48 */
    uint8_t ScanSpeed;                /* 49 */
    char SN[24];                      /* 50 */
    uint16_t PowerSavingTime;         /* 74 */
    uint8_t Reserved76;               /* 76 */
    uint32_t RollerCount;             /* 77 */
    uint32_t MultifeedCount;          /* 81 */
    uint32_t JamCount;                /* 85 */
    uint8_t Reserved89;               /* 89 */
    char IdentifyInfo[16];            /* 90 */
    char FormalName[16];              /* 106 */
    uint8_t Reserved122;              /* 122 */
    uint8_t PreFeed;                  /* 123 */
    uint8_t PreFeedTime;              /* 124 */
    uint8_t FunctionIndex;            /* 125 */
    uint16_t PowerOffTime;            /* 126 */
    uint32_t PowerOnTime;             /* 128 */
} NVMDATA_VER100;

typedef struct NVMDATA_VER200 {
    uint16_t CtrlID;                  /* 0 */
    uint8_t Version;                  /* 2: 200 */
    uint16_t Size;                    /* 3: 261 */
    uint32_t PadScanCount;            /* 5 */
    uint32_t ADFSingleModeScanCount;  /* 9 */
    uint32_t ADFDuplexModeScanCount;  /* 13 */
    uint32_t FlatbedScanCount;        /* 17 */
    uint16_t LeadingEdgeFletbed;      /* 21 */
    uint16_t SideEdgeFletbed;         /* 23 */
    uint16_t LeadingEgdeADFFrontPage; /* 25 */
    uint16_t SideEdgeADFFrontPage;    /* 27 */
    uint16_t LeadingEdgeADFRearPage;  /* 29 */
    uint16_t SideEdgeADFRearPage;     /* 31 */
    uint16_t BornMonth;               /* 33 */
    uint16_t BornDay;                 /* 35 */
    uint16_t BornYear;                /* 37 */
    uint16_t FirstScanMonth;          /* 39 */
    uint16_t FirstScanDay;            /* 41 */
    uint16_t FirstScanYear;           /* 43 */
    uint16_t VerticalMagnification;   /* 45 */
    uint16_t HorizontalMagnification; /* 47 */
    uint8_t CCDType;                  /* 49 */
    uint8_t ScanSpeed;                /* 50 */
    char SN[24];                      /* 51 */
    uint16_t PowerSavingTime;         /* 75 */
    uint8_t Reserved77;               /* 77 */
    uint32_t RollerCount;             /* 78 */
    uint32_t MultifeedCount;          /* 82 */
    uint32_t JamCount;                /* 86 */
    uint8_t Reserved90;               /* 90 */
    char IdentifyInfo[16];            /* 91 */
    char FormalName[16];              /* 107 */
    uint8_t Reserved123;              /* 123 */
    uint8_t PreFeed;                  /* 124 */
    uint8_t PreFeedTime;              /* 125 */
    uint8_t FunctionIndex;            /* 126 */
    uint16_t PowerOffTime;            /* 127 */
    uint32_t PowerOnTime;             /* 129 */
    uint32_t ReverseRollerCount;      /* 133 */
    uint32_t PickupRollerCount;       /* 137 */
    uint32_t PadLife;                 /* 141 */
    uint32_t ReverseRollerLife;       /* 145 */
    uint32_t PickupRollerLife;        /* 149 */
    uint16_t ERPSettingTime;          /* 153 */
    uint32_t ADFRollerLife;           /* 155 */
    uint32_t FrictionRollerCount;     /* 159 */
    uint32_t FrictionRollerLife;      /* 163 */
    uint8_t LowInkCartridgeWarning;   /* 167 */
    uint32_t CleanCounter;            /* 168 */
    uint8_t Reserved172[89];          /* 172: as the device returns them */
} NVMDATA_VER200;

typedef union NVMDATA_UNION {
    struct {
        uint16_t CtrlID;
        uint8_t Version; /* 100 or 200: which layout the record has */
    } Head;
    NVMDATA_VER100 Ver100;
    NVMDATA_VER200 Ver200;
} NVMDATA_UNION;

/* What KQInitializeNVM takes from the application (64 bytes); used only
 * when Version is 200, and only the fields named below are read. */
typedef struct INITIALIZENVM_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2 */
    char SN[24];            /* 4: the serial number */
    uint8_t Reserved28[19]; /* 28 */
    uint8_t CCDType;        /* 47: the sensor type */
    uint8_t Reserved48[6];  /* 48 */
    uint8_t FunctionIndex;  /* 54 */
    uint8_t Reserved55[9];  /* 55 */
} INITIALIZENVM_UNION;

/* The settings record an application may give KQInitializeDriverEx (282
 * bytes). The driver accepts it and does not use it. */
typedef struct DRIVERSETTING_VER200 {
    uint16_t wVersion;        /* 0: 200 */
    uint16_t wSize;           /* 2: at least 282 */
    char *pSavePath;          /* 4: log directory */
    char *pCachePath;         /* 12 */
    uint32_t dwGrantDevCount; /* 20: entries of pGrantDevFd */
    int *pGrantDevFd;         /* 24: device descriptors */
    uint8_t bReserved[250];   /* 32 */
} DRIVERSETTING_VER200;

/* The scanner's front-panel buttons (20 bytes), from KQReadPushButton. */
typedef struct BUTTONSTATUS_UNION {
    uint16_t Version;       /* 0: 200, or the device's record form */
    uint16_t Size;          /* 2: 20 */
    uint8_t PressState;     /* 4: press state bits as the device reports them */
    uint8_t ButtonIndex[5]; /* 5 */
    uint8_t FuncNum;        /* 10: the function number the panel shows */
    uint8_t Reserved11;     /* 11: not written */
    uint8_t Reserved12[8];  /* 12: 0 */
} BUTTONSTATUS_UNION;

#pragma pack(pop)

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

/* Devices and memory. */

/* Lists the scanners the driver can open; works whether or not the driver is
 * started (while stopped, every matching scanner is opened and closed again).
 * With *ppList NULL a new list is made; with a list from an earlier call its
 * blocks are filled again in place and *pCount says how many nodes were
 * filled. 0, -2005 for a null pointer or a list the driver did not hand out,
 * or -2006. */
KQ_API long KQGetDeviceList(unsigned int dwReserved, DEVLIST **ppList, uint64_t *pCount);
/* Frees a block the driver handed out (a device list, one of its nodes' texts,
 * a record). Blocks it does not hold, and NULL, are ignored. Always 0. */
KQ_API long KQMemFree(unsigned int dwReserved, void *pBlock);
/* ---- Devices: open, close, ability, status ---- */

/* Opens a found device by its target string (letter case ignored; NULL for
 * the first device) and fills *phDevice with its handle. A device opened
 * before is re-initialised: any job stopped, the device reset. */
KQ_API long KQInitializeDevice(unsigned int dwReserved, const char *pTarget, unsigned int *phDevice);
/* Closes the application's use of the device; 0 also when the driver is
 * stopped. The handle stays valid until the driver stops. */
KQ_API long KQTerminateDevice(unsigned int dwReserved, unsigned int *phDevice);
/* Builds the ability record. A null *ppAbility gets a new record; a record
 * passed back is refilled in place, each text cut to the block it has. */
KQ_API long KQGetDeviceAbility(unsigned int dwReserved, unsigned int *phDevice, void **ppAbility);
/* 0 when the device reports no condition, -2001 while a job runs, else the
 * condition's code (-2009 warming up, -2014 cover open, -2015 no paper...). */
KQ_API long KQDeviceStatus(unsigned int dwReserved, unsigned int *phDevice);
/* Stops the device's job and sends the cleared imprinter settings. */
KQ_API long KQStopJob(unsigned int dwReserved, unsigned int *phDevice);

/* ---- Scan parameters ---- */

/* Stores and checks the scan parameters (-2005 when the device cannot scan
 * them; the record stays stored). */
KQ_API long KQSetParameter(unsigned int dwReserved, unsigned int *phDevice, void *pScanParameter);
/* Stores the device image-process parameters of side 0 (both), 1 (front)
 * or 2 (rear); -2005 on a device without image processing of its own. */
KQ_API long KQSetHWProcess(unsigned int dwReserved, unsigned int *phDevice, void *pHWParameter, unsigned int dwSide);
/* Stores a gamma table of `dwSize` bytes for head 1, 2 or 0 (both) and
 * channel `dwFilter` 0 to 3. The size is the device's table size, or half
 * of it (8-bit values) on a device with 16-bit entries; -2005 otherwise. */
KQ_API long KQSetGamma(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pTable, unsigned int dwSize,
                       unsigned int dwBits, unsigned int dwFilter, unsigned int dwHead);
/* The image information of the last page; a null *ppInfo gets a new block
 * (free it with KQMemFree). */
KQ_API long KQRequestImageInfo(unsigned int dwReserved, unsigned int *phDevice, IMAGEINFORMATION_UNION **ppInfo);
/* Sensor *pSensor: 0 paper (item type 0 or 1), 1 sense, 2 selection number. */
KQ_API long KQSensorStatus(unsigned int dwReserved, unsigned int *phDevice, long *pSensor, uint8_t *pStatus,
                           unsigned int dwItemType);
/* Ejects the paper in direction dwDir; bit 0 of dwExtraSetting catches it
 * after the eject (-2005 on a device that cannot). */
KQ_API long KQReleasePaper(unsigned int dwReserved, unsigned int *phDevice, unsigned int dwDir, unsigned int dwPages,
                           unsigned int dwExtraSetting);

/* ---- Jobs and pages ---- */

/* The application's callback, called on the driver's read thread once per
 * block of a page: the context given to KQStartScan, the device handle
 * pointer given to it, the data (valid until the callback returns) and its
 * size (0xFFFFFFFF on a call that carries only a status), its lines and
 * pixels per line (-1 when not known), and the codes of the call. Return 0 to
 * go on, 1 to end the page, 2 to cancel the job. */
typedef int (*CallBackFunc)(unsigned int dwContext, unsigned int *phDevice, uint8_t *pData, uint32_t dwReceivedSize,
                            long lReceivedLines, long lReceivedPixels, STATUSLIST *pStatusList);

/* Prepares a job: the next KQStartScan starts it. The pointers are not used
 * (pass NULL). */
KQ_API long KQStartJob(unsigned int dwReserved, unsigned int *phDevice, void *pReserved1, void *pReserved2,
                       void *pReserved3);
/* Starts the job on its first call, then one page per call. dwContext comes
 * back with every callback call; dwBlockSize is the bytes per callback call
 * (0: the whole page at once). */
KQ_API long KQStartScan(unsigned int dwContext, unsigned int *phDevice, CallBackFunc pCallBack,
                        unsigned long dwBlockSize);
/* Ends the page (and the job when it is over); dwCtrl 1 cancels the job. */
KQ_API long KQStopScan(unsigned int dwReserved, unsigned int *phDevice, unsigned long dwCtrl);

/* ---- Imprinter ---- */

KQ_API long KQGetImprinterAbility(unsigned int dwReserved, unsigned int *phDevice, IMPRINTERABILITY_UNION **ppAbility);
/* Sets what the imprinter prints; the data blocks hold the counter font,
 * the print image, the date-time font and one setting byte per page, each
 * as long as the parameter record says (NULL when not used). */
KQ_API long KQSetImprinterParameter(unsigned int dwReserved, unsigned int *phDevice, ImprinterParameter *pParameter,
                                    const uint8_t *pCounterFont, const uint8_t *pPrintImage,
                                    const uint8_t *pDateTimeFont, const uint8_t *pMultiPages);

/* ---- General tagged operation ---- */

/* Reads (dwOperation 1) or writes (2) the device setting named by dwTag.
 * The data is dwCount elements of eDataType; its length is their product
 * (in bytes, at most 0xFFFFFFFF). A read zeroes the data over its length
 * and fills at most that much; a write must give the length its tag takes.
 * Write tags outside 0x400B to 0x401A and read tags outside 1 to 38 do
 * nothing and give 0. -2005 for a tag the device does not support, a
 * wrong length or a null data pointer. */
KQ_API long KQGeneralOperation(unsigned int dwReserved, unsigned int *phDevice, unsigned int dwOperation,
                               uint32_t dwTag, DDS_DATA_TYPE eDataType, uint32_t dwCount, void *pData);

/* ---- NVM ---- */

/* Tag 0 reads the whole NVM record (an NVMDATA_UNION of the device's
 * layout), tags 1 to 22 one item (11 to 22 on layout-2 devices only): 16
 * bytes for items 1 and 2, three u16 (12 bytes, the last 6 zero) for item 3,
 * a u16 for 6, 7 and 16, a byte for 8, 9, 20 and 22, a u32 for the others,
 * in host order. With *ppData NULL a block is made (free it with
 * KQMemFree); a block given must hold the result. */
KQ_API long KQReadNVMData(unsigned int dwReserved, unsigned int *phDevice, void **ppData, unsigned int dwTag);
/* Tag 0 writes a whole NVMDATA_UNION of the device's layout; tags 1 to 22
 * one item of dwType: 1 one byte, 2 two, 3 four, 4 sixteen, 5 twenty-four,
 * 6 six (three u16). Everything is checked before anything is sent;
 * bWriteToDevice is logged only (every write goes to the device). */
KQ_API long KQWriteNVMData(unsigned int dwReserved, unsigned int *phDevice, unsigned int dwTag, unsigned int dwType,
                           void *pData, unsigned int bWriteToDevice);
/* Writes today's date into the record's six date fields, reads it back
 * and writes the record as it was: 0, or -2999 when the values read back
 * differ. */
KQ_API long KQTestNVM(unsigned int dwReserved, unsigned int *phDevice);
/* Writes a new NVM record for a new machine (edge adjustments kept, born
 * today, serial number, sensor type and function index from pInit) and
 * updates a fitted imprinter's NVM block. */
KQ_API long KQInitializeNVM(unsigned int dwReserved, unsigned int *phDevice, INITIALIZENVM_UNION *pInit);

/* ---- Device services ---- */

/* The front-panel buttons: the press state, the buttons' indices and the
 * function number the panel shows; each press is reported once. A null
 * *ppStatus gets a new 20-byte block (free it with KQMemFree), which later
 * calls may pass back. While a job runs the record is all zero and the
 * device is not asked. */
KQ_API long KQReadPushButton(unsigned int dwReserved, unsigned int *phDevice, BUTTONSTATUS_UNION **ppStatus);
/* The storage inside the scanner, function dwFunction over the caller's
 * buffer of *pSize bytes: 1 reads the listing (bytes 0-1 the listing form
 * times 100, 2-5 a host u32, 6 as read, then entries of 304 bytes whose
 * u32 at entry byte 0 and eleven u32 from entry byte 260 are in host order;
 * only whole entries inside the buffer are converted); 2 writes the size
 * the device reports as a host u32 (*pSize at least 4); 3 reads data; 4
 * and 6 send the first 256 bytes of the buffer (zero past a shorter one)
 * as a listing or data record; 5 sends the size record. -2019 on a device
 * without internal storage, -2005 for a function it does not serve; other
 * function numbers do nothing. */
KQ_API long KQInternalStorage(unsigned int dwReserved, unsigned int *phDevice, unsigned int dwFunction,
                              uint8_t *pBuffer, uint32_t *pSize);
/* Reads dwCount bytes of the ultrasonic (multi-feed) sensor's raw data; the
 * buffer is all zero when the read fails. */
KQ_API long KQReadUltraSonicRawData(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pBuffer,
                                    uint32_t dwCount);

/* ---- Raw data, shading calibration and flash RAM ---- */

#pragma pack(push, 1)

/* The sensor's raw-data parameters (40 bytes, version 200), kept by
 * KQSendRawDataControl; the driver passes them on without interpreting
 * them, except: bytes 4-11 and the data kind (byte 20) go into the shading
 * calibration's control record, byte 21 is its mode (0, 1 or 5; 1 for any
 * other value). */
typedef struct RAWDATACONTROL_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 40 */
    uint16_t wParameter;    /* 4 */
    uint8_t bParameters[6]; /* 6 */
    uint8_t Reserved12[8];  /* 12 */
    uint8_t bDataKind;      /* 20: 0 and 1 count bits, 3 and 4 three channels */
    uint8_t bMode;          /* 21 */
    uint8_t Reserved22[18]; /* 22 */
} RAWDATACONTROL_UNION;

/* One control exchange with the device (20 bytes, version 200), the input of
 * KQSendControlRawData: bytes 4-19 go to the device, the u16 at 4 in the
 * device's byte order. */
typedef struct CONTROLRAWDATA_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 20 */
    uint16_t wParameter;    /* 4 */
    uint8_t bParameters[6]; /* 6 */
    uint8_t bDataKind;      /* 12 */
    uint8_t bLevel;         /* 13 */
    uint8_t bLines;         /* 14 */
    uint8_t bMode;          /* 15 */
    uint8_t Reserved16[4];  /* 16 */
} CONTROLRAWDATA_UNION;

/* The device's answer to a control exchange (36 bytes): version 200, size
 * 20, the five values the device reports, then zeros. */
typedef struct CONTROLRAWRESULT_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 20 */
    uint16_t wValue[5];     /* 4 */
    uint8_t Reserved14[22]; /* 14 */
} CONTROLRAWRESULT_UNION;

/* The flash RAM image the device can deliver (44 bytes), from
 * KQReadFlashRAMInfo. */
typedef struct FLASHRAMINFO_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 44 */
    uint8_t bFormat;        /* 4: 1 */
    uint8_t bKind;          /* 5: 4 */
    uint8_t Reserved6[4];   /* 6 */
    uint32_t dwSignature;   /* 10: 0x00AABBCC */
    uint32_t dwImageSize;   /* 14: bytes of the image */
    uint8_t Reserved18[26]; /* 18 */
} FLASHRAMINFO_UNION;

/* ---- Pass-through and calibration steps ---- */

/* IO types of the pass-through: 2 a control transfer (its buffer holds the
 * 8-byte setup packet, then the data stage), 3 a bulk read from the device,
 * 4 a bulk write to it, 5 an interrupt read. */
enum { KQ_IO_CONTROL = 2, KQ_IO_BULK_IN = 3, KQ_IO_BULK_OUT = 4, KQ_IO_INTERRUPT_IN = 5 };

/* The three phases of one raw command (45 bytes): each is moved when its
 * size is not 0 and its buffer not NULL, with its IO type. */
typedef struct SCSICOMMAND_PARAM {
    uint8_t *pCommand;        /* 0 */
    uint8_t bCommandSize;     /* 8 */
    uint32_t dwCommandIOType; /* 9 */
    uint8_t *pData;           /* 13 */
    uint32_t dwDataSize;      /* 21 */
    uint32_t dwDataIOType;    /* 25 */
    uint8_t *pStatus;         /* 29 */
    uint32_t dwStatusSize;    /* 37 */
    uint32_t dwStatusIOType;  /* 41 */
} SCSICOMMAND_PARAM;

/* One raw USB transfer (17 bytes): PipeType 0 a control transfer (its data
 * stage, wLength bytes of the setup packet, in the data buffer of at least
 * dwDataSize bytes), 1 bulk (Direct nonzero reads from the device, zero
 * writes to it), 2 an interrupt read. Time-outs are in seconds, 0 for none. */
typedef struct USBBYPASS_PARAM {
    uint8_t PipeType; /* 0 */
    union {
        struct {
            uint8_t SetupPacket[8]; /* 1 */
            uint32_t dwDataSize;    /* 9 */
            uint32_t dwTimeOut;     /* 13 */
        } Control;
        struct {
            uint32_t Direct;     /* 1 */
            uint32_t dwDataSize; /* 5 */
            uint32_t dwTimeOut;  /* 9 */
        } Pipe;
    } u;
} USBBYPASS_PARAM;

#pragma pack(pop)

/* Keeps the raw-data control record (no device IO). */
KQ_API long KQSendRawDataControl(unsigned int dwReserved, unsigned int *phDevice, RAWDATACONTROL_UNION *pControl);
/* One shading-calibration exchange built from the raw-data control record
 * and the level. */
KQ_API long KQShadingCalibration(unsigned int dwReserved, unsigned int *phDevice, int iLevel);
/* The size of the flash RAM image the last shading calibration announced
 * (no device IO). */
KQ_API long KQReadFlashRAMInfo(unsigned int dwReserved, unsigned int *phDevice, FLASHRAMINFO_UNION *pInfo);
/* Reads dwSize bytes of the flash RAM image into pBuffer. */
KQ_API long KQReadFlashRAMData(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pBuffer, uint32_t dwSize);
/* One control exchange: the record goes to the device, its answer into
 * pResult. */
KQ_API long KQSendControlRawData(unsigned int dwReserved, unsigned int *phDevice, CONTROLRAWDATA_UNION *pControl,
                                 CONTROLRAWRESULT_UNION *pResult);
/* Reads dwSize bytes of raw data into pBuffer; at most the transport's largest
 * data phase (64 MiB). */
KQ_API long KQReadRawData(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pBuffer, uint32_t dwSize);

/* Moves the phases of one raw command, under the device's IO lock. */
KQ_API long KQSCSICommand(unsigned int dwReserved, unsigned int *phDevice, SCSICOMMAND_PARAM Command);
/* One raw USB transfer of the data buffer. */
KQ_API long KQUSBBypass(unsigned int dwReserved, unsigned int *phDevice, void *pData, USBBYPASS_PARAM Param);
/* Starts a device calibration: *pdwSteps is the number of KQDoCalibrationData
 * calls the device asks for. */
KQ_API long KQResetCalibrationData(unsigned int dwReserved, unsigned int *phDevice, uint32_t *pdwSteps);
/* One calibration step; the steps hold the device's IO lock until the last. */
KQ_API long KQDoCalibrationData(unsigned int dwReserved, unsigned int *phDevice);
/* Holds the device's IO lock over several calls of this thread: other threads'
 * calls on the device wait until KQIOUnlock. KQTerminateDevice and the
 * driver's stop release it. */
KQ_API long KQIOLock(unsigned int dwReserved, unsigned int *phDevice);
KQ_API long KQIOUnlock(unsigned int dwReserved, unsigned int *phDevice);

/* ---- Image send ---- */

#pragma pack(push, 1)

/* The image an application sends to the device (40 bytes, version 200). */
typedef struct SENDIMAGEINFORMATION_UNION {
    uint16_t Version;       /* 0: 200 */
    uint16_t Size;          /* 2: 40 */
    uint32_t ImageMode;     /* 4: 0 lineart, 1 halftone, 2 gray, 3 dynamic lineart, 4 colour, 5 error diffusion */
    uint32_t ImageWidth;    /* 8: pixels */
    uint32_t ImageHeight;   /* 12: lines */
    uint8_t BitsPerPixel;   /* 16 */
    uint8_t Reserved17[23]; /* 17 */
} SENDIMAGEINFORMATION_UNION;

#pragma pack(pop)

/* Describes the image to send (no device IO). */
KQ_API long KQSendImageInfo(unsigned int dwReserved, unsigned int *phDevice, SENDIMAGEINFORMATION_UNION *pInfo);
/* Drops the image data collected so far. */
KQ_API long KQStartSend(unsigned int dwReserved, unsigned int *phDevice);
/* Adds dwSize bytes to the image data to send. */
KQ_API long KQSendImageData(unsigned int dwReserved, unsigned int *phDevice, uint8_t *pData, uint32_t dwSize);
KQ_API long KQStopSend(unsigned int dwReserved, unsigned int *phDevice);
/* Starts a job that sends the image and reads the device's processed image
 * back through the callback, as KQStartScan does; KQStopRead ends it as
 * KQStopScan does. */
KQ_API long KQStartRead(unsigned int dwReserved, unsigned int *phDevice, CallBackFunc pCallBack,
                        unsigned int dwContext);
KQ_API long KQStopRead(unsigned int dwReserved, unsigned int *phDevice);

#ifdef __cplusplus
}
#endif

#endif /* KQDRIVER_H */
