/*
 * Keeps distinct target strings in a linked list, appended at the tail and freed together. It
 * takes no lock of its own.
 */
#include "driver/core/ip_address_list.h"

#include <strings.h>

#include <cstring>

#include "driver/core/kq_new.h"

KqIPAddressNode *pIPAddressListHead = nullptr;

void AddInIPAddressList(const char *target)
{
    if (target == nullptr) return;
    size_t length = strnlen(target, sizeof KqIPAddressNode::text);
    // With 255 characters the terminator still fits; 256 means none was found in range.
    if (length >= sizeof KqIPAddressNode::text) return;
    // Pointing at the link itself makes appending to an empty list no special case.
    KqIPAddressNode **link = &pIPAddressListHead;
    for (; *link != nullptr; link = &(*link)->pNext)
        if (strncasecmp((*link)->text, target, length) == 0) return;
    KqIPAddressNode *node = KqNew<KqIPAddressNode>();
    if (node == nullptr) return;
    std::memcpy(node->text, target, length + 1);
    node->pNext = nullptr;
    *link = node;
}

void DeleteIPAddressList()
{
    KqIPAddressNode *node = pIPAddressListHead;
    while (node != nullptr) {
        KqIPAddressNode *next = node->pNext;
        delete node;
        node = next;
    }
    pIPAddressListHead = nullptr;
}
