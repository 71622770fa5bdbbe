// The bytes a simulated device has for the host and the host has not read
// yet, in one buffer that keeps its size from command to command, so a large
// data phase is neither zero-filled nor reallocated each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kqsim {

class ByteStream {
public:
    // Room for n more bytes at the end; the caller fills them.
    uint8_t *Append(size_t n)
    {
        if (begin_ == end_) begin_ = end_ = 0;
        if (buffer_.size() - end_ < n) buffer_.resize(end_ + n);
        uint8_t *at = buffer_.data() + end_;
        end_ += n;
        return at;
    }
    size_t Size() const { return end_ - begin_; }
    const uint8_t *Data() const { return buffer_.data() + begin_; }
    void Consume(size_t n) { begin_ += n < Size() ? n : Size(); }
    void Clear() { begin_ = end_ = 0; }

private:
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace kqsim
