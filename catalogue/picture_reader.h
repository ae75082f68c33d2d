#pragma once

// The reliefs' pictures as a catalogue shows them, read ahead by workers and handed over in list
// order. Each worker reads a preview with the conversion's own rules, turns it the way a viewer
// shows the bitmap and compresses it; at most two pictures per worker wait for their turn, so
// memory does not grow with the list.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/pdf_writer.h"
#include "platform/in_out_error.h"

namespace ombrix {

struct CataloguePicture {
  DeflatedImage image;
  std::optional<EInOutError> error;  // set: the relief could not be read
};

// Reads the preview of the relief at `path` into `picture` as a viewer shows the bitmap that
// ombrix-convert writes for it.
void ReadCataloguePicture(const std::string& path, CataloguePicture& picture);

class PictureReader {
 public:
  // `workers` threads read at once (1: each picture is read when it is asked for).
  PictureReader(std::span<const std::string> paths, unsigned workers);
  ~PictureReader();
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  // The picture of the next path in the list, valid until the next call.
  const CataloguePicture& Next();

 private:
  struct Slot {
    CataloguePicture picture;
    std::exception_ptr crash;  // anything but a refusal of the relief (memory)
    bool ready = false;
  };
  void Work();

  const std::span<const std::string> paths_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;     // the next picture handed over
  std::size_t claimed_ = 0;  // the next picture a worker takes up
  bool handed_ = false;      // a picture was handed over and its slot is still in use
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;  // a picture was read
  std::condition_variable room_;   // a slot came free, or the reader stops
  std::vector<std::jthread> workers_;
};

}  // namespace ombrix
