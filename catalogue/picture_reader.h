#pragma once

// The reliefs' pictures as a catalogue shows them, read ahead by workers and handed over in the
// order in which their source hands over the entries. Each worker reads a preview with the
// conversion's own rules, turns it the way a viewer shows the bitmap and compresses it; at most
// two entries per worker are taken from the source ahead of their turn, so memory does not grow
// with the number of reliefs.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue/pdf_writer.h"
#include "convert/batch_conversion.h"
#include "platform/in_out_error.h"

namespace ombrix {

struct CataloguePicture {
  // The entry shown: what it holds open stays open until the picture is done with.
  BatchItem item;
  DeflatedImage image;
  // Set: the entry failed (a name that led to no file, or a relief that could not be read),
  // naming it as the user knows it.
  std::optional<EInOutError> error;
};

// Reads the preview of the entry's relief into `picture` as a viewer shows the bitmap that
// ombrix-convert writes for it, from where and through the links a batch reads it.
void ReadCataloguePicture(CataloguePicture& picture);

class PictureReader {
 public:
  // `workers` threads read at once (1: each picture is read when it is asked for). The source is
  // asked only on the thread that calls Next().
  PictureReader(BatchSource& source, unsigned workers);
  ~PictureReader();
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  // The picture of the source's next entry, valid until the next call; nullptr once the source
  // has handed over its last.
  const CataloguePicture* Next();
  // The files the source has handed over so far (not the failed names), and those it knows to
  // follow.
  std::size_t FilesFound() const { return files_ + (ended_ ? 0 : source_.FilesAhead()); }

 private:
  struct Slot {
    CataloguePicture picture;
    std::exception_ptr crash;  // anything but a refusal of the relief (memory)
    bool ready = false;
  };
  // Takes entries from the source into the slots that are free, up to the end of the source.
  void Admit();
  void Work();

  BatchSource& source_;
  std::size_t files_ = 0;
  bool ended_ = false;
  std::vector<Slot> slots_;
  // Counted from the first entry; guarded by mutex_ where workers read them.
  std::size_t next_ = 0;      // the next picture handed over
  std::size_t admitted_ = 0;  // entries taken from the source
  std::size_t claimed_ = 0;   // the next entry a worker takes up
  bool handed_ = false;       // a picture was handed over and its slot is still in use
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;  // a picture was read
  std::condition_variable work_;   // an entry was admitted, or the reader stops
  std::vector<std::jthread> workers_;
};

}  // namespace ombrix
