/*
 * Builds the file name under which a thumbnail cache entry is kept, in two steps: an absolute path
 * becomes a file: URI, and the URI's MD5 digest becomes the name. The digest depends on each byte
 * of the URI, so one different escape gives a different name and the entry is not found.
 */
#include "cli/thumbnail_cache_name.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ombrix::cli {
namespace {

constexpr std::array<std::uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// `bits` must lie from 1 to 31, since a shift by 32 is undefined; the table above holds 4 to 23.
std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// RFC 1321, over a message held whole in memory.
std::array<std::uint8_t, 16> Md5(std::string_view message) {
  std::string padded(message);
  // The marker byte is added even when the length already fits. A 3-byte message grows to 4, then
  // to 56 with zeros, then to 64 with its length; a 60-byte one needs two blocks, 128 bytes.
  padded += '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  const std::uint64_t bit_length = static_cast<std::uint64_t>(message.size()) * 8;
  for (int i = 0; i < 8; ++i) padded += static_cast<char>((bit_length >> (8 * i)) & 0xff);

  std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (std::size_t block = 0; block < padded.size(); block += 64) {
    std::array<std::uint32_t, 16> words;
    // Words are assembled low byte first, whatever the byte order of the machine.
    for (int i = 0; i < 16; ++i) {
      words[i] = 0;
      for (int byte = 0; byte < 4; ++byte)
        words[i] |= std::uint32_t{static_cast<std::uint8_t>(padded[block + 4 * i + byte])}
                    << (8 * byte);
    }
    auto [a, b, c, d] = state;
    for (int i = 0; i < 64; ++i) {
      std::uint32_t mixed;
      int word;
      switch (i / 16) {
        case 0:
          mixed = (b & c) | (~b & d);
          word = i;
          break;
        case 1:
          mixed = (d & b) | (~d & c);
          word = (5 * i + 1) % 16;
          break;
        case 2:
          mixed = b ^ c ^ d;
          word = (3 * i + 5) % 16;
          break;
        default:
          mixed = c ^ (b | ~d);
          word = (7 * i) % 16;
          break;
      }
      const std::uint32_t next = d;
      d = c;
      c = b;
      // Each round cycles through its own four shifts: step 17 is in round 1, so it takes
      // kShifts[1 * 4 + 1], which is 9.
      b += RotateLeft(a + mixed + kSines[i] + words[word], kShifts[(i / 16) * 4 + i % 4]);
      a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  std::array<std::uint8_t, 16> digest;
  for (int i = 0; i < 16; ++i) digest[i] = (state[i / 4] >> (8 * (i % 4))) & 0xff;
  return digest;
}

}  // namespace

std::string FileUri(const std::string& absolute_path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
  std::string uri = "file://";
  for (const char c : absolute_path) {
    // Unsigned, so that a byte such as 0xC3 gives the table indexes 12 and 3 ("%C3") and not a
    // negative one.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || kKept.find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri;
}

std::string ThumbnailCacheName(const std::string& uri) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (const std::uint8_t byte : Md5(uri)) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name + ".png";
}

}  // namespace ombrix::cli
