// The driver's only way into the image library: starts and ends the
// library's use and forwards the JPEG calls of the scan engine, logging each.
#pragma once

class CKelvane {
public:
    CKelvane() = default;
    ~CKelvane() = default;

    // Starts the image library's use with the driver's debug level and folder.
    bool Initialize();
    // Ends the image library's use; each successful or failed Initialize is
    // matched by exactly one Terminate.
    long Terminate();
};
