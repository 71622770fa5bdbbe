// The IO lock bracket of a device as a scope: Start() opens it, and the end
// of the scope (or End()) closes it when it was opened, on every path out.
#pragma once

#include "driver/io/IoObject.h"

class IoLockBracket {
public:
    explicit IoLockBracket(IoObject *io) : io_(io) {}
    ~IoLockBracket() { End(); }
    IoLockBracket(const IoLockBracket &) = delete;
    IoLockBracket &operator=(const IoLockBracket &) = delete;

    // False, with the reason in the IO object's lErrorCode, when the bracket
    // cannot be opened (IoLockStart then ends it itself).
    bool Start()
    {
        started_ = io_->IoLockStart();
        return started_;
    }
    // Opens it without the device check (IoObject::IoLockTake).
    void Take()
    {
        io_->IoLockTake();
        started_ = true;
    }
    void End()
    {
        if (!started_) return;
        started_ = false;
        io_->IoLockEnd();
    }

private:
    IoObject *io_;
    bool started_ = false;
};
