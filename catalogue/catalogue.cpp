#include "catalogue/catalogue.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "catalogue/catalogue_pages.h"
#include "catalogue/pdf_writer.h"
#include "catalogue/picture_reader.h"
#include "platform/file_name.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/replacement_file.h"

namespace ombrix {
namespace {

// The comment line after the header that marks a catalogue of this program's.
constexpr std::string_view kMark = "%Ombrix catalogue";
const char kNotOurCatalogueMessage[] = "Not a catalogue that Ombrix wrote; left as it is";

// The reason a tile shows for a failure, in the words a message on the command line has.
std::string Reason(const EInOutError& error) {
  std::string reason = ShownMessage(error.what());
  const std::string_view plain = PlainWords(error);
  if (!plain.empty()) reason.append(" ").append(plain);
  return reason;
}

}  // namespace

std::string CatalogueTitle(std::span<const std::string> names) {
  for (const std::string& name : names) {
    if (IsFolder(name)) return FolderName(name);
  }
  if (names.empty()) return "Catalogue";
  const std::string& first = names.front();
  const std::size_t start = FileNameStart(first);
  return FolderName(start == 0 ? std::string(".") : first.substr(0, start));
}

bool IsCatalogue(const std::string& path) {
  try {
    InputFile file(path);
    if (file.Size() == 0) return true;
    std::array<std::uint8_t, 64> head{};
    const std::size_t length = std::min<std::size_t>(head.size(), file.Size());
    file.ReadAt(0, std::span(head.data(), length));
    const std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    return text.starts_with("%PDF-") &&
           text.find(std::string("\n") + std::string(kMark) + "\n") != std::string_view::npos;
  } catch (const EInOutError&) {
    return false;
  }
}

BatchOutcome WriteCatalogue(BatchSource& source, const std::string& pdf_path,
                            const CatalogueOptions& options, const BatchOptions& batch) {
  BatchOutcome outcome;
  try {
    ReplacementFile file(pdf_path, [&](const FileStatus&) {
      if (!batch.force && !IsCatalogue(pdf_path))
        throw EInOutError(kFileAccessDenied, kNotOurCatalogueMessage);
    });
    PdfWriter writer([&](std::span<const std::uint8_t> bytes) { file.Write(bytes); }, kMark);
    CataloguePages pages(writer, options.paper, {options.title, std::time(nullptr)});
    PictureReader reader(source, batch.workers);

    BatchProgress progress{0, 0, nullptr};
    for (;;) {
      if (batch.cancel && batch.cancel->load()) {
        outcome.cancelled = true;
        break;
      }
      const CataloguePicture* picture = reader.Next();
      if (!picture) break;
      const BatchItem& item = picture->item;
      // A name that led to no file is no file: it neither shows as one nor counts as one done.
      const bool file_entry = !item.failure;
      if (file_entry) {
        progress.current = &item.path;
        progress.total = reader.FilesFound();
        if (batch.on_progress) batch.on_progress(progress);
      }
      if (const std::optional<EInOutError>& error = picture->error) {
        pages.Tile(item.path, nullptr, Reason(*error));
        BatchFailure failure{progress.done, error->Path, *error};
        if (batch.on_failure) batch.on_failure(failure);
        if (!outcome.failure) outcome.failure.emplace(std::move(failure));
      } else {
        pages.Tile(item.path, &picture->image);
        ++outcome.converted;
      }
      if (file_entry) ++progress.done;
    }
    // A walk stopped by the same request may have handed over nothing at all.
    outcome.cancelled = outcome.cancelled || (batch.cancel && batch.cancel->load());
    if (!outcome.cancelled) {
      pages.Finish(progress.done);
      file.Commit();
    }
    progress.current = nullptr;
    progress.total = reader.FilesFound();
    if (batch.on_progress) batch.on_progress(progress);
  } catch (const EInOutError& error) {
    if (!error.Path.empty()) throw;
    throw EInOutError(error.ErrorCode, error.what(), pdf_path);
  }
  return outcome;
}

BackgroundBatch::Job CatalogueJob(std::span<const std::string> names, std::string pdf_path,
                                  Paper paper) {
  const CatalogueOptions options{paper, CatalogueTitle(names)};
  return {[options, pdf_path](BatchSource& source, const BatchOptions& batch) {
            BatchOptions replacing = batch;
            replacing.force = true;
            return WriteCatalogue(source, pdf_path, options, replacing);
          },
          pdf_path};
}

}  // namespace ombrix
