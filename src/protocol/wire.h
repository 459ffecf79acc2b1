#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The bytes of one message between the window and a document's helper, written and read field
// by field. Both ends are the same program's build on one machine, so numbers travel in the
// machine's own order; what matters is that a reader never trusts a length, a count or a value
// it has not checked against the bytes it holds.
namespace protocol
{

// A message that breaks the protocol: cut short, too long, or holding a value no honest peer
// sends. The connection it came on is not to be trusted further.
class Malformed : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class Writer
{
  public:
    template <class T> void number(T value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof value);
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    void boolean(bool value) { number<uint8_t>(value ? 1 : 0); }
    // A length, then the bytes.
    void bytes(std::span<const unsigned char> data);
    void text(const std::string &utf8);
    // Floats in bulk, as a vector of plain structs of them is laid out in memory.
    template <class T> void floats(const std::vector<T> &items)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0);
        number<uint64_t>(items.size());
        const size_t at = bytes_.size();
        bytes_.resize(at + items.size() * sizeof(T));
        if (!items.empty())
            std::memcpy(bytes_.data() + at, items.data(), items.size() * sizeof(T));
    }

    const std::vector<unsigned char> &data() const { return bytes_; }
    std::vector<unsigned char> take() { return std::move(bytes_); }

  private:
    std::vector<unsigned char> bytes_;
};

class Reader
{
  public:
    explicit Reader(std::span<const unsigned char> data) : data_(data) {}

    template <class T> T number()
    {
        static_assert(std::is_arithmetic_v<T>);
        T value;
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }
    bool boolean();
    // A number within [low, high].
    template <class T> T within(T low, T high)
    {
        const T value = number<T>();
        if (!(value >= low && value <= high))
            throw Malformed("a value out of its range");
        return value;
    }
    // A finite float.
    float finite();
    // A count of items that each take at least item_bytes of what is left: a count the message
    // cannot hold is refused before anything is allocated for it.
    size_t count(size_t item_bytes, size_t at_most = SIZE_MAX);
    std::vector<unsigned char> bytes(size_t at_most = SIZE_MAX);
    std::string text(size_t at_most = SIZE_MAX);
    // Floats in bulk, each checked finite.
    template <class T> std::vector<T> floats(size_t at_most = SIZE_MAX)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0);
        const size_t n = count(sizeof(T), at_most);
        std::vector<T> items(n);
        if (n == 0)
            return items;
        const unsigned char *from = take(n * sizeof(T));
        check_finite(from, n * sizeof(T) / sizeof(float));
        std::memcpy(items.data(), from, n * sizeof(T));
        return items;
    }

    size_t left() const { return data_.size() - at_; }
    // Every byte must have been read: a longer message is as wrong as a shorter one.
    void end() const;

  private:
    const unsigned char *take(size_t n);
    static void check_finite(const unsigned char *from, size_t floats);

    std::span<const unsigned char> data_;
    size_t at_ = 0;
};

} // namespace protocol
