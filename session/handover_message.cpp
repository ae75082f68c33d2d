/*
 * Writes a list of full paths as one message and reads it back from pieces of any size. The reader
 * is a state machine: Read gathers the four bytes of a number or the bytes of a name, then
 * EndNumber or EndName checks the result and chooses the next part. Both directions apply the same
 * bounds and the same test of a name.
 */
#include "session/handover_message.h"

#include <algorithm>

#include "platform/file_name.h"

namespace ombrix {
namespace {

void AppendNumber(std::string& message, std::uint32_t number) {
  // 258 goes out as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8)
    message.push_back(static_cast<char>(number >> shift));
}

bool IsHandedName(std::string_view name) {
  return name.size() <= kLongestHandedName && IsFullPath(name) &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> HandoverMessage(const std::vector<std::string>& paths) {
  if (paths.size() > kMostHandedNames) return std::nullopt;
  std::size_t size = 4;
  for (const std::string& path : paths) {
    if (!IsHandedName(path)) return std::nullopt;
    size += 4 + path.size();
  }
  if (size > kLargestHandoverMessage) return std::nullopt;
  std::string message;
  message.reserve(size);
  AppendNumber(message, static_cast<std::uint32_t>(paths.size()));
  for (const std::string& path : paths) {
    AppendNumber(message, static_cast<std::uint32_t>(path.size()));
    message += path;
  }
  return message;
}

THandoverReader::State THandoverReader::Read(std::string_view bytes) {
  if (bytes.empty() || state_ == State::kRefused) return state_;
  // received_ never exceeds the bound, so the subtraction cannot wrap. Bytes that come in a later
  // call than the message's end are refused here.
  if (state_ == State::kComplete || bytes.size() > kLargestHandoverMessage - received_)
    return state_ = State::kRefused;
  received_ += bytes.size();
  while (!bytes.empty() && state_ == State::kReading) {
    if (part_ == Part::kName) {
      // A piece may end inside a name or run on into the next length, so only what this name still
      // lacks is taken.
      const std::size_t taken = std::min<std::size_t>(bytes.size(), length_ - name_.size());
      name_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (name_.size() == length_) EndName();
    } else {
      // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
      // overwrite the bytes already gathered.
      number_ = number_ << 8 | static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
      if (++number_bytes_ == 4) EndNumber();
    }
  }
  if (!bytes.empty()) state_ = State::kRefused;  // past the message's end
  return state_;
}

void THandoverReader::EndNumber() {
  const std::uint32_t number = number_;
  number_ = 0;
  number_bytes_ = 0;
  if (part_ == Part::kCount) {
    count_ = number;
    if (count_ > kMostHandedNames) {
      state_ = State::kRefused;
    } else if (count_ == 0) {
      state_ = State::kComplete;
    } else {
      part_ = Part::kLength;  // the list grows as names arrive, not as the count promises
    }
    return;
  }
  // A name of no bytes is no full path; a null array (all ones) is longer than any name.
  if (number == 0 || number > kLongestHandedName) {
    state_ = State::kRefused;
    return;
  }
  length_ = number;
  // The length is checked by now, so a sender can make this reserve 4095 bytes at most.
  name_.reserve(length_);
  part_ = Part::kName;
}

void THandoverReader::EndName() {
  if (!IsHandedName(name_)) {
    state_ = State::kRefused;
    return;
  }
  names_.push_back(std::move(name_));
  // A moved-from string has no specified content, and the next name's progress is measured from
  // size 0.
  name_.clear();
  if (names_.size() == count_) {
    state_ = State::kComplete;
  } else {
    part_ = Part::kLength;
  }
}

}  // namespace ombrix
