/*
 * Makes and frees the record arrays that device-list functions hand to their callers.
 */
#include "driver/io/KqDrvDeviceInformation.h"

#include <new>

#include "driver/core/test_seams.h"

KqDrvDeviceInformation *NewDeviceInformationArray(uint32_t count)
{
    if (count == 0 || kq::seams::NextAllocationFails()) return nullptr;
    // The trailing () zeroes the records.
    return new (std::nothrow) KqDrvDeviceInformation[count]();
}

void FreeDeviceInformationArray(KqDrvDeviceInformation *array) { delete[] array; }
