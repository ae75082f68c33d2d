#pragma once

// What a start sends the session's window over the socket (Linux): the number of names, then
// each name as its length and its bytes, every number 32 bits wide with its most significant
// byte first. The window reads a message as its bytes arrive, each byte once, and refuses one
// that breaks a bound as soon as it does, before holding more of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The bounds of one message. A name is a full path that the system can open: no longer than
// PATH_MAX less its NUL. A list of a million names is more than a command line holds; 64 MiB
// holds a million names of 60 bytes.
inline constexpr std::uint32_t kMostHandedNames = 1u << 20;
inline constexpr std::size_t kLongestHandedName = 4095;
inline constexpr std::size_t kLargestHandoverMessage = std::size_t{64} << 20;

// The message that hands `paths` over, or nothing when it would break a bound or a name is not
// a full path: such a list is not handed over.
std::optional<std::string> HandoverMessage(const std::vector<std::string>& paths);

// One message, read as it arrives.
class THandoverReader {
 public:
  enum class State { kReading, kComplete, kRefused };

  // Takes the next bytes of the message. Refused for good once a bound is broken, a name is
  // not a full path (a relative one would be looked up in the window's own folder) or holds a
  // NUL, or bytes follow the message's end.
  State Read(std::string_view bytes);

  State state() const { return state_; }

  // The names of a complete message, in the order sent.
  std::vector<std::string> TakeNames() { return std::move(names_); }

 private:
  enum class Part { kCount, kLength, kName };

  void EndNumber();
  void EndName();

  State state_ = State::kReading;
  Part part_ = Part::kCount;
  std::size_t received_ = 0;
  std::uint32_t number_ = 0;
  int number_bytes_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t length_ = 0;
  std::string name_;
  std::vector<std::string> names_;
};

}  // namespace ombrix
