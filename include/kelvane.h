/*
 * kelvane.h - the public C interface of the image library carried by the
 * scanner driver library: start and stop, the debug log, and JPEG decoding
 * and encoding of images described by an NIDATA record.
 *
 * Every function returns a message code (0, or one of KV_MSG_*); the
 * functions that take a status pointer also write a status code (0, or one of
 * KV_STATUS_*) through it when it is not null. A message of 0 with a negative
 * status is a warning: the output is valid. Buffers the library allocates for
 * its caller (when the caller passes a null buffer pointer) are released with
 * FreeMemory. The header compiles as C (C11) and as C++.
 */
#ifndef KELVANE_H
#define KELVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

/* Message codes. */
enum {
    KV_MSG_OK = 0,
    KV_MSG_FAILED = -4000,
    KV_MSG_LOW_MEMORY = -4001,
    KV_MSG_UNSUPPORTED = -4002,
    KV_MSG_BAD_VALUE = -4003,
    KV_MSG_EXCEPTION = -4004,
    KV_MSG_WRONG_SEQUENCE = -4005,
    KV_MSG_ILLEGAL_BUFFER = -4007
};

/* Status codes. */
enum {
    KV_STATUS_OK = 0,
    KV_STATUS_UNSUPPORTED_IMAGE = -1006,
    KV_STATUS_BAD_VALUE = -1007,
    KV_STATUS_UNSUPPORTED_BITS_PER_PIXEL = -1008,
    KV_STATUS_ILLEGAL_PARAMETERS = -1009,
    KV_STATUS_MEMORY_TEST_FAILED = -1011,
    KV_STATUS_LOW_MEMORY = -1012,
    KV_STATUS_BAD_POINTER = -1013,
    KV_STATUS_UNSUPPORTED_MODE = -1014,
    KV_STATUS_ILLEGAL_ID = -1015,
    KV_STATUS_ILLEGAL_BUFFER = -1018,
    KV_STATUS_MORE_STRIPS = -1036
};

/* Image kinds in the low seven bits of InImage.ScanMode and OutImage.OutMode. */
enum {
    KV_KIND_GRAY8 = 2,  /* channel sequence 0 */
    KV_KIND_RGB24 = 4,  /* channel sequence 1: R, G, B */
    KV_KIND_RGBX32 = 8, /* channel sequence 2: R, G, B, then a fourth byte */
    KV_KIND_XRGB32 = 16 /* channel sequence 5: a fourth byte, then R, G, B */
};

/* Bits of InImage.ScanMode and OutImage.OutMode. */
#define JPEGACCESS 0x80           /* the data is a JFIF stream */
#define KV_OUTMODE_COMPACT 0x2000 /* one restart interval for the whole image */
/* Bits of AutoCrop. */
#define KV_AUTOCROP_CONTENT 0x01
#define FIXEDSIZECROP 0x04
#define KV_AUTOCROP_DESKEW 0x80
/* Bits of EdgeCleanup. */
#define EDGE_TAIWANIDCARD 0x04
#define EDGE_TAIWANIDCARDBORDER 0x0C
/* Compression value that asks for JPEG output. */
#define KV_COMPRESSION_JPEG 2
/* The Exif text record given as pInfo: Software, then Artist, each 256 bytes,
 * NUL-terminated unless the text fills its field. */
#define KV_EXIF_TEXT_SIZE 256

#pragma pack(push, 1)

/*
 * NIDATA: the description of one image (264 bytes, byte-packed, host byte
 * order). The caller zero-fills it before setting fields. The library writes
 * back sizes, depth and the image id it keeps between the calls of one image.
 */
typedef struct KV_IMAGE_IN {
    uint8_t ScanType;        /* 28: 1 front, 3 rear, 2 duplex (odd CurPages front) */
    uint8_t ScanMode;        /* 29: bit 7 JPEGACCESS, bits 0-6 image kind */
    uint8_t BitsPerPixel;    /* 30: 8, 24 or 32 */
    uint8_t SamplePerPixel;  /* 31: 1, 3 or 4 */
    uint16_t x;              /* 32: encoder: first pixel of each line to encode */
    uint16_t y;              /* 34: encoder: first line to encode */
    uint32_t Pixel;          /* 36: width in pixels */
    uint32_t Line;           /* 40: lines */
    uint16_t CurPages;       /* 44: page number */
    int16_t Reserved46;      /* 46 */
    uint16_t XRes;           /* 48: dots per inch */
    uint16_t YRes;           /* 50 */
    uint32_t BytesPerLine;   /* 52 */
    uint8_t Reserved56;      /* 56 */
    uint8_t BackgroundColor; /* 57 */
    uint8_t Reserved58[6];   /* 58 */
} KV_IMAGE_IN;

typedef struct KV_IMAGE_OUT_GRAY {
    uint8_t PadValue;       /* 110 */
    uint8_t Compression;    /* 111: KV_COMPRESSION_JPEG for JPEG output */
    uint8_t Reserved112[9]; /* 112 */
    uint8_t JPEGQuality;    /* 121: quality byte */
} KV_IMAGE_OUT_GRAY;

typedef struct KV_IMAGE_OUT_COLOR {
    uint8_t PadValue[3];     /* 139: red, green, blue */
    uint8_t Reserved142[35]; /* 142 */
    uint8_t Compression;     /* 177 */
    uint8_t JPEGQuality;     /* 178 */
} KV_IMAGE_OUT_COLOR;

typedef struct KV_IMAGE_OUT {
    uint16_t OutMode;         /* 64: bits 0-6 kind wanted, bit 7 JPEGACCESS, bit 13 compact */
    uint8_t Reserved66[9];    /* 66 */
    uint8_t Reserved75;       /* 75 */
    uint8_t Reserved76[34];   /* 76 */
    KV_IMAGE_OUT_GRAY Gray;   /* 110 */
    uint8_t Reserved122[17];  /* 122 */
    KV_IMAGE_OUT_COLOR Color; /* 139 */
    uint8_t Reserved179[2];   /* 179 */
    uint8_t Reserved181;      /* 181 */
    uint8_t Reserved182;      /* 182 */
    uint8_t CropRequests[2];  /* 183: AutoCrop and Rotate of the record */
    int32_t ImageWidth;       /* 185 */
    int32_t ImageHeight;      /* 189 */
} KV_IMAGE_OUT;

typedef struct NIDATA {
    uint8_t Reserved0[28]; /* 0 */
    KV_IMAGE_IN InImage;   /* 28 */
    /* The two crop requests sit inside the output block; both names reach them. */
    union {
        KV_IMAGE_OUT OutImage; /* 64 */
        struct {
            uint8_t ReservedOut[119];
            uint8_t AutoCrop; /* 183 */
            uint8_t Rotate;   /* 184 */
        };
    };
    uint8_t Reserved193[7];  /* 193 */
    uint8_t KVJPGImageId;    /* 200: kept by the library between calls; 0 none */
    uint8_t Reserved201[3];  /* 201 */
    uint8_t EdgeCleanup;     /* 204 */
    int16_t Reserved205[4];  /* 205 */
    uint8_t Reserved213[20]; /* 213 */
    struct {
        uint16_t JPEGDecodeStartLine; /* 233 */
        uint16_t JPEGDecodeLines;     /* 235: a multiple of 16; 0 the whole image */
    } Jpeg;
    uint8_t Reserved237[3];  /* 237 */
    uint8_t Reserved240;     /* 240 */
    uint8_t Reserved241[23]; /* 241 */
} NIDATA;

#pragma pack(pop)

/* Start and stop, counted: the first InitializeLib sets the library up, the
 * TerminateLib that brings the count back to 0 tears it down. */
KV_API long InitializeLib(void);
KV_API long InitializeLibEx(void *pReserved, uint32_t *pulCapability);
KV_API long InitializeLibEx2(void *pReserved1, void *pReserved2, void *pReserved3, void *pReserved4,
                             uint32_t *pulCapability);
KV_API long TerminateLib(void);
/* Debug level word and folder of the library's log "KVJPGDebugLog.Log". A
 * null folder, or one longer than 254 characters, keeps the folder set. */
KV_API long SetDebugMode(uint32_t ulLevel, const char *pFolder);
/* Copies the version text into pText (at most lLen characters, no
 * terminator when it fills the buffer); returns the characters written. */
KV_API long GetKelvaneVersion(long lLen, char *pText);
KV_API long IdentifyProductSetting(void);
KV_API long SetAndroidAssetManager(void *pAssetManager);
KV_API long SetKelvaneINIPath(void *pPath);

/* JPEG decoding strip by strip: the whole stream with every call, lines from
 * Jpeg.JPEGDecodeStartLine, Jpeg.JPEGDecodeLines per call. With pDes null
 * only the image's facts are reported; with pSrc and pDes null the image id
 * is released. */
KV_API long JpegDecoder(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulJpegSize, long *pStatus);
KV_API long JpegDecoderEXIF(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulJpegSize,
                            long *pStatus);
/* JPEG encoding of one whole raw image into one JFIF stream. */
KV_API long JpegEncoder(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulJFIFSize, long *pStatus);
KV_API long JpegEncoderEXIF(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulJFIFSize,
                            long *pStatus);
/*
 * Strip-wise crop of a page. Each input strip: a call with pSrc (a JFIF
 * stream of ulSrcJFIFSize bytes when InImage.ScanMode has JPEGACCESS, else
 * InImage.Line raw lines) and pDes null; the first takes a crop id into
 * KVJPGImageId. Then output calls with pDes (pointing to a null buffer
 * pointer: the library allocates, release with FreeMemory) and pSrc null,
 * repeated while the status is KV_STATUS_MORE_STRIPS; each gives one strip,
 * its size in *pulDesJFIFSize (JPEG output) and its lines in
 * *plDesStripHeight. A page of one input given with pDes in one call, without
 * FIXEDSIZECROP, is returned whole in that call. The crop id is released when
 * the page is complete, on any failure, and by a call with neither pSrc nor
 * pDes. With FIXEDSIZECROP in AutoCrop the page is placed on a canvas of
 * OutImage.ImageWidth x OutImage.ImageHeight filled with the pad value.
 * pInfo, when given, is an information block of at least 260 bytes.
 */
KV_API long JpegCropEx(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo, uint64_t *pulDesJFIFSize,
                       long *pStatus, uint64_t ulSrcJFIFSize, long *plDesStripHeight);
KV_API long JpegCrop(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulDesJFIFSize, long *pStatus,
                     uint64_t ulSrcJFIFSize, long *plDesStripHeight);
/* Continuous scanning: as JpegCropEx, with the request data of the next page
 * (a JFIF stream of ulSrcRequestJFIFSize bytes, or lSrcRequestLines raw
 * lines). A crop id is taken only when KVJPGImageId is 0. */
KV_API long JpegCropContEx(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, char *pInfo,
                           uint64_t *pulDesJFIFSize, long *pStatus, uint64_t ulSrcJFIFSize, unsigned char *pSrcRequest,
                           uint64_t ulSrcRequestJFIFSize, long lSrcRequestLines, long *plDesStripHeight);
KV_API long JpegCropCont(unsigned char *pSrc, unsigned char **pDes, NIDATA *pNi, uint64_t *pulDesJFIFSize,
                         long *pStatus, uint64_t ulSrcJFIFSize, unsigned char *pSrcRequest,
                         uint64_t ulSrcRequestJFIFSize, long lSrcRequestLines, long *plDesStripHeight);
/* Releases a buffer the library allocated for its caller; null is accepted. */
KV_API long FreeMemory(unsigned char *pBuffer);

#ifdef __cplusplus
}
#endif

#endif /* KELVANE_H */
