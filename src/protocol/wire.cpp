/*
 * Writes byte runs behind a 64-bit length and reads a message back field by field from a position
 * that only moves forward. Every read passes through take, so a short message throws Malformed
 * before anything past its end is touched. The Reader only views the message, whose bytes must
 * outlive it.
 */
#include "protocol/wire.h"

#include <cmath>

namespace protocol
{

void Writer::bytes(std::span<const unsigned char> data)
{
    number<uint64_t>(data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void Writer::text(const std::string &utf8)
{
    bytes({reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size()});
}

const unsigned char *Reader::take(size_t n)
{
    if (n > left())
        throw Malformed("a message cut short");
    const unsigned char *at = data_.data() + at_;
    at_ += n;
    return at;
}

bool Reader::boolean()
{
    return within<uint8_t>(0, 1) == 1;
}

float Reader::finite()
{
    const float value = number<float>();
    if (!std::isfinite(value))
        throw Malformed("a number that is not finite");
    return value;
}

size_t Reader::count(size_t item_bytes, size_t at_most)
{
    const auto n = number<uint64_t>();
    // Dividing avoids the overflow a product could have: with 10 bytes left and items of 4, a
    // count of 2 passes and 3 is refused.
    if (n > at_most || (item_bytes > 0 && n > left() / item_bytes))
        throw Malformed("a count the message cannot hold");
    return static_cast<size_t>(n);
}

std::vector<unsigned char> Reader::bytes(size_t at_most)
{
    const size_t n = count(1, at_most);
    const unsigned char *from = take(n);
    return {from, from + n};
}

std::string Reader::text(size_t at_most)
{
    const size_t n = count(1, at_most);
    const unsigned char *from = take(n);
    return {reinterpret_cast<const char *>(from), n};
}

void Reader::check_finite(const unsigned char *from, size_t floats)
{
    for (size_t i = 0; i < floats; ++i) {
        float value;
        // Copied out because the bytes may not be aligned for a float.
        std::memcpy(&value, from + i * sizeof value, sizeof value);
        if (!std::isfinite(value))
            throw Malformed("a number that is not finite");
    }
}

void Reader::end() const
{
    if (left() != 0)
        throw Malformed("a message longer than its content");
}

} // namespace protocol
