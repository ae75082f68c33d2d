#include "catalogue/picture_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "convert/preview_conversion.h"

namespace ombrix {

void ReadCataloguePicture(CataloguePicture& picture) {
  const BatchItem& item = picture.item;
  picture.error.reset();
  // Named as the user knows it, not by where the system was asked to find it.
  const auto failed = [&](const EInOutError& error) {
    const bool theirs = error.Path.empty() || error.Path == ReachOf(item);
    picture.error.emplace(error.ErrorCode, error.what(), theirs ? item.path : error.Path);
  };
  if (item.failure) return failed(*item.failure);
  std::array<std::uint8_t, kPreviewSize> stored;
  try {
    ReadReliefPreview(ReachOf(item), stored, LinksOf(item));
  } catch (const EInOutError& error) {
    return failed(error);
  }
  // The bitmap's first stored row is its bottom one; an image in a PDF starts at the top.
  std::array<std::uint8_t, kPreviewSize> shown;
  for (int row = 0; row < kPreviewSide; ++row)
    std::memcpy(shown.data() + row * kPreviewSide,
                stored.data() + (kPreviewSide - 1 - row) * kPreviewSide, kPreviewSide);
  DeflateGreyImage(shown, kPreviewSide, picture.image);
}

PictureReader::PictureReader(BatchSource& source, unsigned workers) : source_(source) {
  if (workers <= 1) {
    slots_.resize(1);
    return;
  }
  slots_.resize(2 * workers);
  for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this] { Work(); });
}

PictureReader::~PictureReader() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  workers_.clear();  // joins them
}

const CataloguePicture* PictureReader::Next() {
  if (handed_) {
    // The picture handed over last is done with: its slot may take a later entry. No worker
    // looks at a slot before its entry is admitted.
    Slot& done = slots_[(next_ - 1) % slots_.size()];
    {
      const std::lock_guard lock(mutex_);
      done.ready = false;
    }
    done.picture.item = {};  // lets go of what it held open
    handed_ = false;
  }
  Admit();
  if (next_ == admitted_) return nullptr;
  Slot& slot = slots_[next_ % slots_.size()];
  if (workers_.empty()) {
    ReadCataloguePicture(slot.picture);
  } else {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slot.ready; });
  }
  ++next_;
  handed_ = true;
  if (slot.crash) std::rethrow_exception(std::exchange(slot.crash, nullptr));
  return &slot.picture;
}

void PictureReader::Admit() {
  // Only this thread moves next_ and admitted_: it reads them without the lock.
  while (!ended_ && admitted_ < next_ + slots_.size()) {
    BatchItem& item = slots_[admitted_ % slots_.size()].picture.item;
    if (!source_.Next(item)) {
      ended_ = true;
      return;
    }
    if (!item.failure) ++files_;
    {
      const std::lock_guard lock(mutex_);
      ++admitted_;
    }
    work_.notify_one();
  }
}

void PictureReader::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || claimed_ < admitted_; });
    if (stopping_) return;
    Slot& slot = slots_[claimed_++ % slots_.size()];
    lock.unlock();
    try {
      ReadCataloguePicture(slot.picture);
    } catch (...) {
      slot.crash = std::current_exception();
    }
    lock.lock();
    slot.ready = true;
    ready_.notify_one();
  }
}

}  // namespace ombrix
