#include "platform/temporary_name.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "platform/file_name.h"

namespace ombrix {

std::string TemporaryNameIn(const std::string& target) {
  // The clock tells processes apart where the system's random source would not.
  thread_local std::mt19937_64 generator{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target.substr(0, FileNameStart(target));  // the folder, or nothing
  name += ".ombrix-";
  std::uint64_t bits = generator();
  for (int i = 0; i < 10; ++i, bits /= 36) name += kLetters[bits % 36];
  name += ".tmp";
  return name;
}

}  // namespace ombrix
