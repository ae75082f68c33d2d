#pragma once

// A printable catalogue of a library: one PDF file with every relief's picture, as a viewer shows
// the bitmap ombrix-convert writes for it, and its file's name, folder by folder. Written by
// ombrix-catalogue and by both windows.

#include <span>
#include <string>

#include "catalogue/catalogue_pages.h"
#include "convert/background_batch.h"
#include "convert/batch_conversion.h"

namespace ombrix {

struct CatalogueOptions {
  Paper paper = Paper::A4;
  std::string title;  // empty: CatalogueTitle() of the names
};

// The title of a catalogue of `names` (as the user gave them) when none is given: the name of
// the first folder among them, or else of the folder that holds the first file.
std::string CatalogueTitle(std::span<const std::string> names);

// Whether the file at `path` is a catalogue this program wrote (or empty, a catalogue to be): one
// that a new catalogue may replace without being told to replace anything.
bool IsCatalogue(const std::string& path);

// Writes the catalogue of the entries `source` hands over to `pdf_path`, in their order, taking
// each as the pages are made: a walk's files are read from the folder it holds open, through the
// links it may follow, as a batch reads them. A relief that cannot be read, and a name that led
// to no file, gets a tile that says why, in its place; it is reported to batch.on_failure and the
// first is the outcome's failure, but the catalogue goes on whatever batch.keep_going says.
// batch.workers read the pictures at once; batch.cancel ends the catalogue before the next
// entry, and batch.on_progress hears of each relief in turn, with the total as far as the source
// has found it. Nothing is written beside the reliefs. The PDF takes its place whole, at the end:
// cancelled (outcome.cancelled) or failing, it leaves what was at `pdf_path` as it was. A file
// there that is not a catalogue is kept, and the catalogue fails, unless batch.force. Raises
// EInOutError naming `pdf_path` when the PDF cannot be written.
BatchOutcome WriteCatalogue(BatchSource& source, const std::string& pdf_path,
                            const CatalogueOptions& options, const BatchOptions& batch);

// A window's catalogue of `names` as a job of its background batch: written to `pdf_path`,
// which the user chose in a dialog that asked before replacing a file there, titled as
// CatalogueTitle says.
BackgroundBatch::Job CatalogueJob(std::span<const std::string> names, std::string pdf_path,
                                  Paper paper);

}  // namespace ombrix
