// The tcpip target strings the application opened devices by: a
// process-wide list that is emptied at driver stop. Nothing reads it; it is
// kept for what a later reader may need.
#pragma once

struct KqIPAddressNode {
    char text[256];
    KqIPAddressNode *pNext;
};

extern KqIPAddressNode *pIPAddressListHead;

// Appends the target unless a node already begins with the same text
// (case ignored, over the target's length). A target longer than 255
// characters is not kept, since a cut copy would name another device.
void AddInIPAddressList(const char *target);
void DeleteIPAddressList();
