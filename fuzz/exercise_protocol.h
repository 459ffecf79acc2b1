#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz
{

// Runs one input through the window's side of the protocol, as if a helper had written it. The
// first byte chooses: the low four bits name an answer's value to read the rest as directly, or
// (from 11 on) say the rest is the stream a helper writes on its socket, and then the high four
// bits say how many descriptors ride on each frame's first byte: bits 4-5 for the even frames,
// bits 6-7 for the odd. Every message that arrives is read as each value in turn. Malformed is
// expected; anything else (another exception, a broken invariant, a descriptor left open) is a
// finding. Returns how many values were read.
size_t exercise_protocol(const unsigned char *data, size_t size);

// Inputs to start from: each answer's value, and streams of frames as a helper writes them.
struct ProtocolSeed {
    std::string name;
    std::vector<unsigned char> bytes;
    // The values it holds: the least exercise_protocol reads from it.
    size_t values = 1;
};
std::vector<ProtocolSeed> protocol_seeds();

} // namespace fuzz
