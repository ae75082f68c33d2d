// ombrix-catalogue as a user runs it, its PDF read back with the readers people print with:
// qpdf checks its structure, poppler's tools take out its pictures and text and draw its pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
// GCC 12 with the sanitizers warns wrongly inside std::regex's own std::function members.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// The picture a viewer shows for the bitmap of a relief with `block` as its preview.
Bytes Shown(const Bytes& block) {
  return test::ViewedRows(test::ModelPixels(block));
}

// A picture of poppler's tools (binary PGM, or PPM whose three channels must agree) as grey.
struct Grey {
  int width = 0;
  int height = 0;
  Bytes pixels;
  int at(int row, int column) const {
    return pixels[static_cast<std::size_t>(row * width + column)];
  }
};

Grey ReadPicture(const std::string& path) {
  const Bytes file = test::ReadFile(path);
  Grey grey;
  int maximum = 0, consumed = 0;
  char kind = 0;
  const std::string head(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 64));
  EXPECT_EQ(std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &grey.width, &grey.height, &maximum,
                        &consumed),
            4)
      << path;
  const std::size_t channels = kind == '6' ? 3 : 1;
  const std::size_t count = static_cast<std::size_t>(grey.width * grey.height);
  EXPECT_EQ(file.size() - consumed - 1, count * channels) << path;
  for (std::size_t k = 0; k < count && consumed + 1 + channels * (k + 1) <= file.size(); ++k) {
    const std::uint8_t* pixel = &file[consumed + 1 + channels * k];
    if (channels == 3 && (pixel[0] != pixel[1] || pixel[1] != pixel[2]))
      ADD_FAILURE() << path << ": not grey at " << k;
    grey.pixels.push_back(pixel[0]);
  }
  return grey;
}

// Where each of `needles` is found in `text`, looking on from the last one found; npos from the
// first one missing on.
std::vector<std::size_t> FindInTurn(const std::string& text,
                                    const std::vector<std::string>& needles) {
  std::vector<std::size_t> found;
  std::size_t from = 0;
  for (const std::string& needle : needles) {
    const std::size_t at = from == std::string::npos ? from : text.find(needle, from);
    found.push_back(at);
    from = at == std::string::npos ? at : at + needle.size();
  }
  return found;
}

class OmbrixCatalogueTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* reader : {"qpdf", "pdfimages", "pdftotext", "pdftoppm", "pdfinfo"}) {
      if (test::FindProgram(reader).empty()) GTEST_SKIP() << reader << " is not installed";
    }
  }

  test::CommandOutcome Run(const std::string& command_line) {
    return test::RunInFolder(command_line, folder_);
  }
  test::CommandOutcome Catalogue(const std::string& arguments) {
    return Run(test::ShellQuoted(OMBRIX_CATALOGUE) + " " + arguments);
  }
  void Relief(const std::string& name, const Bytes& block) {
    std::filesystem::create_directories(test::FsPath(folder_ / name).parent_path());
    test::WriteFile(folder_ / name, test::MakeRelief(block, 64));
  }
  // The pictures of `pdf` in page order, as pdfimages takes them out.
  std::vector<Grey> Pictures(const std::string& pdf) {
    std::filesystem::create_directory(folder_ / "pictures");
    const test::CommandOutcome run = Run("pdfimages " + pdf + " pictures/p");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "pictures"))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Grey> pictures;
    for (const std::string& name : names) pictures.push_back(ReadPicture(name));
    std::filesystem::remove_all(folder_ / "pictures");
    return pictures;
  }
  std::string Text(const std::string& pdf, const std::string& options = "") {
    const test::CommandOutcome run = Run("pdftotext -enc UTF-8 " + options + " " + pdf + " -");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  test::ScratchFolder folder_;
};

// A library of a folder and two subfolders, with a name that only fits shortened, names beyond
// ASCII (some letters the font has, some it has not) and a broken relief: every picture is
// the one a viewer shows for the relief's bitmap, in ombrix-convert's order, every name and
// folder is there in that order, the broken relief's tile says why, and nothing is written in
// the library.
TEST_F(OmbrixCatalogueTest, ShowsALibraryInConversionOrder) {
  const Bytes bright = test::AsymmetricBlock(true), dim = test::AsymmetricBlock(false);
  const Bytes flat = test::BlockOf({0, 255, 30});
  Relief("lib/b.rlf", dim);
  Relief("lib/A.RLF", bright);
  Relief("lib/broken.rlf", {});
  test::WriteFile(folder_ / "lib/broken.rlf", Bytes(100, 7));
  Relief("lib/sub/a-model-with-a-name-far-too-long-for-its-column-of-the-page.rlf", flat);
  Relief("lib/Ärger/Straße € – 日本.rlf", dim);
  const std::vector<std::string> library_before = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "lib"))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }();

  const test::CommandOutcome run = Catalogue("-r -j 3 -o out.pdf lib");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "ombrix-catalogue: lib/broken.rlf: I/O error 131. The file is too short to hold a "
            "preview: it is not a relief file, or it was cut short (copy it again).\n");
  const test::CommandOutcome check = Run("qpdf --check out.pdf");
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  // In the order of ombrix-convert -r: a folder's files by name (bytes), then its subfolders.
  const std::vector<Grey> pictures = Pictures("out.pdf");
  const std::vector<Bytes> expected = {Shown(bright), Shown(dim), Shown(flat), Shown(dim)};
  ASSERT_EQ(pictures.size(), expected.size());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pictures[k].width, 120);
    EXPECT_EQ(pictures[k].height, 120);
    EXPECT_TRUE(pictures[k].pixels == expected[k]);
  }
  const test::CommandOutcome list = Run("pdfimages -list out.pdf");
  EXPECT_NE(list.out.find("gray    1   8  image  no"), std::string::npos) << list.out;

  const std::string text = Text("out.pdf", "-raw");
  const std::vector<std::string> in_turn = {
      "lib",        "5 reliefs", "lib",          "A.RLF",    "b.rlf",     "short to hold a preview",
      "broken.rlf", "lib/sub",   "a-model-with", "page.rlf", "lib/Ärger", "Straße € – ??.rlf",
      "1"};
  const std::vector<std::size_t> found = FindInTurn(text, in_turn);
  for (std::size_t k = 0; k < found.size(); ++k)
    EXPECT_NE(found[k], std::string::npos) << in_turn[k] << " in\n" << text;
  // The shortened name keeps its start and end, with "…" for what is left out.
  EXPECT_TRUE(std::regex_search(text, std::regex("a-model-with[^\n]*…[^\n]*page\\.rlf"))) << text;

  std::vector<std::string> library_after;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "lib"))
    library_after.push_back(entry.path().string());
  std::sort(library_after.begin(), library_after.end());
  EXPECT_EQ(library_after, library_before);
}

// A page drawn as a printer would: each tile shows its picture pixel for pixel, without
// smoothing, at 30 mm. Pictures that are copied, not stretched, have no white pixel (255 becomes
// 0), which finds them on the page.
TEST_F(OmbrixCatalogueTest, PagesDrawThePicturesPixelForPixel) {
  const Bytes asymmetric = test::AsymmetricBlock(true);
  const std::vector<Bytes> blocks = {asymmetric, test::ViewedRows(asymmetric),
                                     test::BlockOf({250, 3, 128, 255, 77})};
  for (std::size_t k = 0; k < blocks.size(); ++k)
    Relief("lib/r" + std::to_string(k) + ".rlf", blocks[k]);
  ASSERT_EQ(Catalogue("-r lib").status, 0);
  // 30 mm at 406.4 dots per inch: four dots a picture's pixel. (Poppler smooths a picture it
  // draws at less than four times its size whatever the file asks; a printer does not.)
  ASSERT_EQ(Run("pdftoppm -gray -r 406.4 -f 1 -l 1 catalogue.pdf page").status, 0);
  const Grey page = ReadPicture(folder_ / "page-1.pgm");

  // The first picture's top row: the first that starts a dark square (not a rule or text).
  constexpr int kSide = 480;
  const auto dark = [&](int row, int column) {
    return row < page.height && column < page.width && page.at(row, column) < 255;
  };
  int top = -1;
  for (int row = 0; row < page.height && top < 0; ++row) {
    int run = 0;
    for (int column = 0; column < page.width && top < 0; ++column) {
      run = dark(row, column) ? run + 1 : 0;
      const int left = column - run + 2;
      if (run >= kSide - 4 && dark(row + kSide / 2, left) && dark(row + kSide - 3, left)) top = row;
    }
  }
  ASSERT_GE(top, 0);
  std::vector<int> lefts;
  for (int column = 1; column < page.width; ++column) {
    if (page.at(top + kSide / 2, column) < 255 && page.at(top + kSide / 2, column - 1) == 255)
      lefts.push_back(column);
  }
  ASSERT_EQ(lefts.size(), blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    SCOPED_TRACE(k);
    const Bytes shown = Shown(blocks[k]);
    int wrong = 0;
    for (int row = 0; row < 120; ++row)
      for (int column = 0; column < 120; ++column)
        wrong += page.at(top + 4 * row + 2, lefts[k] + 4 * column + 2) !=
                 shown[static_cast<std::size_t>(row * 120 + column)];
    EXPECT_EQ(wrong, 0);
  }
}

// Both paper sizes: the page is the size asked for, and a library longer than a page goes on
// over numbered pages in the same order.
TEST_F(OmbrixCatalogueTest, FillsNumberedPagesOfEitherPaper) {
  for (int k = 0; k < 75; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "lib/f%d/r%03d.rlf", k / 20, k);
    Relief(name, test::BlockOf({static_cast<std::uint8_t>(k)}));
  }
  struct Case {
    const char* paper;
    const char* size;
  } const cases[] = {{"a4", "595.28 x 841.89 pts (A4)"}, {"letter", "612 x 792 pts (letter)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    ASSERT_EQ(Catalogue(std::string("-r --title Workshop --paper ") + c.paper + " -o " + c.paper +
                        ".pdf lib")
                  .status,
              0);
    EXPECT_EQ(Run(std::string("qpdf --check ") + c.paper + ".pdf").status, 0);
    const std::string info = Run(std::string("pdfinfo ") + c.paper + ".pdf").out;
    EXPECT_NE(info.find(c.size), std::string::npos) << info;
    const std::smatch pages = [&] {
      std::smatch found;
      std::regex_search(info, found, std::regex("Pages: +(\\d+)"));
      return found;
    }();
    ASSERT_FALSE(pages.empty());
    const int page_count = std::stoi(pages[1]);
    EXPECT_GE(page_count, 3);
    EXPECT_EQ(Pictures(std::string(c.paper) + ".pdf").size(), 75u);
    // Page by page: its number at its foot, the names going on where the last page stopped.
    std::vector<std::string> names;
    for (int page = 1; page <= page_count; ++page) {
      const std::string text =
          Text(std::string(c.paper) + ".pdf",
               "-raw -f " + std::to_string(page) + " -l " + std::to_string(page));
      EXPECT_NE(text.find("\n" + std::to_string(page) + "\n"), std::string::npos) << text;
      if (page == 1) {
        EXPECT_EQ(text.rfind("Workshop\n", 0), 0u) << text;
      }
      const std::regex relief_name("r\\d{3}\\.rlf");
      for (std::sregex_iterator it(text.begin(), text.end(), relief_name), end; it != end; ++it)
        names.push_back(it->str());
    }
    ASSERT_EQ(names.size(), 75u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  }
}

// Without -o the catalogue is catalogue.pdf in the current folder. A catalogue (or an empty
// file) there is replaced; any other file is kept unless --force is given, and then no
// temporary file is left beside it.
TEST_F(OmbrixCatalogueTest, ReplacesOnlyItsOwnCataloguesUnlessForced) {
  Relief("r.rlf", test::BlockOf({100}));
  test::WriteFile(folder_ / "catalogue.pdf", {});
  ASSERT_EQ(Catalogue("r.rlf").status, 0);
  ASSERT_EQ(Catalogue("--title Again r.rlf").status, 0);
  EXPECT_NE(Text("catalogue.pdf").find("Again"), std::string::npos);

  const Bytes mine = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', 'm', 'i', 'n', 'e'};
  test::WriteFile(folder_ / "catalogue.pdf", mine);
  const test::CommandOutcome refused = Catalogue("r.rlf");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "ombrix-catalogue: catalogue.pdf: Not a catalogue that Ombrix wrote; left as it "
            "is.\n");
  EXPECT_EQ(test::ReadFile(folder_ / "catalogue.pdf"), mine);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"catalogue.pdf", "r.rlf"}));

  EXPECT_EQ(Catalogue("--force r.rlf").status, 0);
  EXPECT_EQ(Run("qpdf --check catalogue.pdf").status, 0);
}

// A catalogue that cannot be written (its folder does not exist) leaves nothing, and says so.
TEST_F(OmbrixCatalogueTest, ACatalogueThatCannotBeWrittenLeavesNothing) {
  Relief("r.rlf", test::BlockOf({100}));
  const test::CommandOutcome run = Catalogue("-o missing/c.pdf r.rlf");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("ombrix-catalogue: missing/c.pdf: ", 0), 0u) << run.err;
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"r.rlf"});
}

// In a walked folder, which others may write, a link is followed only where it is the user's own
// or whoever made it owns what it leads to, as ombrix-convert -r follows it: another user's link
// to the user's file gets a tile that says why instead of the file's picture. Named directly,
// the same link is the user's choice and is shown.
TEST_F(OmbrixCatalogueTest, FollowsOnlyTheLinksAWalkMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another owner are made by root";
  constexpr uid_t kOther = 65534;  // nobody
  const Bytes mine = test::AsymmetricBlock(true), theirs = test::AsymmetricBlock(false);
  Relief("mine.rlf", mine);
  Relief("theirs.rlf", theirs);
  ASSERT_EQ(::chown((folder_ / "theirs.rlf").c_str(), kOther, kOther), 0);
  std::filesystem::create_directories(test::FsPath(folder_ / "lib"));
  struct Link {
    const char* name;
    const char* target;
    uid_t owner;
  } const links[] = {{"a-own-link-to-mine.rlf", "../mine.rlf", 0},
                     {"b-their-link-to-theirs.rlf", "../theirs.rlf", kOther},
                     {"c-their-link-to-mine.rlf", "../mine.rlf", kOther}};
  for (const Link& link : links) {
    const std::string path = folder_ / (std::string("lib/") + link.name);
    ASSERT_EQ(::symlink(link.target, path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), link.owner, link.owner), 0);
  }

  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    const test::CommandOutcome run = Catalogue("-r -j " + std::to_string(jobs) + " -o out.pdf lib");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("ombrix-catalogue: lib/c-their-link-to-mine.rlf: ") +
                           kOtherUsersLinkMessage + ".\n");
    EXPECT_EQ(Run("qpdf --check out.pdf").status, 0);
    const std::vector<Grey> pictures = Pictures("out.pdf");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_TRUE(pictures[0].pixels == Shown(mine));
    EXPECT_TRUE(pictures[1].pixels == Shown(theirs));
    const std::string text = Text("out.pdf", "-raw");
    const std::vector<std::string> in_turn = {"3 reliefs", "a-own-link-to-mine.rlf",
                                              "b-their-link-to-theirs.rlf", "Link made by",
                                              "c-their-link-to-mine.rlf"};
    const std::vector<std::size_t> found = FindInTurn(text, in_turn);
    for (std::size_t k = 0; k < found.size(); ++k)
      EXPECT_NE(found[k], std::string::npos) << in_turn[k] << " in\n" << text;
  }

  const test::CommandOutcome named = Catalogue("-o named.pdf lib/c-their-link-to-mine.rlf");
  EXPECT_EQ(named.status, 0) << named.err;
  const std::vector<Grey> pictures = Pictures("named.pdf");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].pixels == Shown(mine));
}

// A catalogue larger than anything it keeps in memory while it writes: several hundred pages,
// many more objects than the cross-reference lines that wait to be written together, and a
// page tree of several levels. Every relief is there once and in order, each page numbered, and
// the first page counts them all.
TEST_F(OmbrixCatalogueTest, ALargeLibraryMakesAWholeCatalogue) {
  constexpr int kFolders = 21, kPerFolder = 500, kReliefs = kFolders * kPerFolder;
  // Other names of a few files: a library this large is made in a moment and takes no room.
  for (int f = 0; f < kFolders; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "lib/f%02d/r%05d.rlf", f, f * kPerFolder);
    const std::string first = name;
    Relief(first, test::BlockOf({static_cast<std::uint8_t>(f), 255, 40}));
    for (int i = 1; i < kPerFolder; ++i) {
      std::snprintf(name, sizeof name, "lib/f%02d/r%05d.rlf", f, f * kPerFolder + i);
      std::filesystem::create_hard_link(test::FsPath(folder_ / first),
                                        test::FsPath(folder_ / name));
    }
  }
  const test::CommandOutcome run = Catalogue("-r -o big.pdf lib");
  ASSERT_EQ(run.status, 0) << run.err;
  const test::CommandOutcome check = Run("qpdf --check big.pdf");
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  std::smatch pages;
  const std::string info = Run("pdfinfo big.pdf").out;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +(\\d+)"))) << info;
  const int page_count = std::stoi(pages[1]);
  EXPECT_GE(page_count, 300);
  const std::string images = Run("pdfimages -list big.pdf").out;
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'),
            kReliefs + 2);  // below two lines of headings

  const std::string text = Text("big.pdf", "-raw");
  EXPECT_NE(text.find(std::to_string(kReliefs) + " reliefs"), std::string::npos);
  std::vector<std::string> names;
  const std::regex relief_name("r\\d{5}\\.rlf");
  for (std::sregex_iterator it(text.begin(), text.end(), relief_name), end; it != end; ++it)
    names.push_back(it->str());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kReliefs));
  for (int k = 0; k < kReliefs; ++k) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "r%05d.rlf", k);
    ASSERT_EQ(names[static_cast<std::size_t>(k)], expected);
  }
  const std::string last = Text("big.pdf", "-raw -f " + std::to_string(page_count));
  EXPECT_NE(last.find("\n" + std::to_string(page_count) + "\n"), std::string::npos) << last;
  EXPECT_NE(last.find("r10499.rlf"), std::string::npos) << last;
}

// The catalogue is one file on both systems: ombrix-catalogue.exe under Wine writes the same
// PDF of the same library, apart from its date and the system's own folder separator in the
// headings (so apart from the lengths and places that follow from those). Run by scripts/test
// once both suites are built; OMBRIX_WINDOWS_BUILD names the Windows build tree.
TEST_F(OmbrixCatalogueTest, TheWindowsProgramWritesTheSameCatalogue) {
  const char* windows_build = std::getenv("OMBRIX_WINDOWS_BUILD");
  if (!windows_build) GTEST_SKIP() << "no OMBRIX_WINDOWS_BUILD";
  const std::string wine_run = std::string(windows_build) + "/wine-run";
  const std::string program = std::string(windows_build) + "/bin/ombrix-catalogue.exe";
  ASSERT_TRUE(test::Exists(wine_run) && test::Exists(program)) << windows_build;
  Relief("lib/b.rlf", test::AsymmetricBlock(false));
  Relief("lib/A.rlf", test::AsymmetricBlock(true));
  test::WriteFile(folder_ / "lib/broken.rlf", Bytes(100, 7));
  Relief("lib/sub/c.rlf", test::BlockOf({40, 255}));
  Relief("lib/Ärger/Straße – 日本.rlf", test::BlockOf({250, 3}));
  for (int k = 0; k < 40; ++k)
    Relief("lib/many/m" + std::to_string(k) + ".rlf",
           test::BlockOf({static_cast<std::uint8_t>(k)}));

  const test::CommandOutcome linux_run = Catalogue("-r --paper letter -o linux.pdf lib");
  const test::CommandOutcome windows_run =
      Run(test::ShellQuoted(wine_run) + " " + test::ShellQuoted(program) +
          " -r --paper letter -o windows.pdf lib");
  EXPECT_EQ(linux_run.status, 1);
  EXPECT_EQ(windows_run.status, 1) << windows_run.err;
  EXPECT_EQ(Run("qpdf --check windows.pdf").status, 0);

  // Line by line, without what may differ: the date, the cross-reference table's offsets and
  // the content streams' lengths, and the separators of the headings' paths.
  const auto comparable = [&](const std::string& name) {
    const Bytes bytes = test::ReadFile(folder_ / name);
    std::string text(bytes.begin(), bytes.end());
    text = std::regex_replace(text, std::regex(R"(\\\\)"), "/");
    text = std::regex_replace(text, std::regex(R"(D:\d{14})"), "D:date");
    text = std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d)"), "date");
    text = std::regex_replace(text, std::regex(R"(/Length \d+ >>)"), "/Length >>");
    text = std::regex_replace(text, std::regex(R"(\d{10} 00000 n \n)"), "offset\n");
    text = std::regex_replace(text, std::regex(R"(startxref\n\d+)"), "startxref");
    return text;
  };
  const std::string linux_pdf = comparable("linux.pdf"), windows_pdf = comparable("windows.pdf");
  EXPECT_TRUE(linux_pdf == windows_pdf);
  // The pictures, the largest part, are byte for byte the same.
  EXPECT_NE(linux_pdf.find("/Subtype /Image"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
