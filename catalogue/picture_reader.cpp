#include "catalogue/picture_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "convert/preview_conversion.h"

namespace ombrix {

void ReadCataloguePicture(const std::string& path, CataloguePicture& picture) {
  std::array<std::uint8_t, kPreviewSize> stored;
  try {
    ReadReliefPreview(path, stored);
  } catch (const EInOutError& error) {
    picture.error.emplace(error);
    return;
  }
  picture.error.reset();
  // The bitmap's first stored row is its bottom one; an image in a PDF starts at the top.
  std::array<std::uint8_t, kPreviewSize> shown;
  for (int row = 0; row < kPreviewSide; ++row)
    std::memcpy(shown.data() + row * kPreviewSide,
                stored.data() + (kPreviewSide - 1 - row) * kPreviewSide, kPreviewSide);
  DeflateGreyImage(shown, kPreviewSide, picture.image);
}

PictureReader::PictureReader(std::span<const std::string> paths, unsigned workers) : paths_(paths) {
  if (workers <= 1 || paths.size() <= 1) {
    slots_.resize(1);
    return;
  }
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, paths.size()));
  slots_.resize(2 * workers);
  for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this] { Work(); });
}

PictureReader::~PictureReader() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  workers_.clear();  // joins them
}

const CataloguePicture& PictureReader::Next() {
  if (workers_.empty()) {
    ReadCataloguePicture(paths_[next_++], slots_[0].picture);
    return slots_[0].picture;
  }
  std::unique_lock lock(mutex_);
  if (handed_) {
    // The picture handed over last is done with: its slot may take a later one.
    slots_[(next_ - 1) % slots_.size()].ready = false;
    room_.notify_all();
  }
  Slot& slot = slots_[next_ % slots_.size()];
  ready_.wait(lock, [&] { return slot.ready; });
  ++next_;
  handed_ = true;
  if (slot.crash) std::rethrow_exception(std::exchange(slot.crash, nullptr));
  return slot.picture;
}

void PictureReader::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A picture may be read once its slot's last one has been handed over and let go.
    room_.wait(lock, [&] {
      return stopping_ || claimed_ >= paths_.size() ||
             claimed_ < next_ - (handed_ ? 1 : 0) + slots_.size();
    });
    if (stopping_ || claimed_ >= paths_.size()) return;
    const std::size_t i = claimed_++;
    Slot& slot = slots_[i % slots_.size()];
    lock.unlock();
    try {
      ReadCataloguePicture(paths_[i], slot.picture);
    } catch (...) {
      slot.crash = std::current_exception();
    }
    lock.lock();
    slot.ready = true;
    ready_.notify_one();
  }
}

}  // namespace ombrix
