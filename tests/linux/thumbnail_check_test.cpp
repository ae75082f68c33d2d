// ombrix-thumbnailer --check on a desktop made in a scratch folder: its data folders, home, cache,
// settings and programs, each condition that stops a thumbnail planted in turn.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::ShellQuoted;

// A desktop of its own: XDG folders, a home, PATH with only the programs planted in bin/.
class Desktop {
 public:
  Desktop() {
    for (const char* folder : {"bin", "share", "share/mime", "share/thumbnailers", "home",
                               "home/.config", "home/.cache", "plugins"})
      ::mkdir((folder_ / folder).c_str(), 0755);
    test::WriteFile(folder_ / "share/mime/globs2",
                    Text("50:application/x-carvex-relief:*.rlf\n50:text/plain:*.txt\n"));
    // Named through a program under /usr, as from an installation there: GNOME's sandbox runs it.
    WriteEntry(folder_ / "share/thumbnailers/ombrix.thumbnailer", "/usr/bin/env",
               "/usr/bin/env " + Quoted(OMBRIX_THUMBNAILER) + " -s %s %i %o");
    Settings({{"org.gnome.desktop.thumbnailers disable-all", "false"},
              {"org.gnome.desktop.thumbnailers disable", "@as []"},
              {"org.gnome.nautilus.preferences show-image-thumbnails", "'local-only'"},
              {"org.gnome.nautilus.preferences thumbnail-limit", "uint64 10"}});
    test::WriteFile(relief(), test::MakeRelief(test::AsymmetricBlock(true)));
  }

  std::string operator/(const std::string& name) const { return folder_ / name; }
  std::string relief() const { return folder_ / "a part.rlf"; }

  static test::Bytes Text(const std::string& text) { return test::Bytes(text.begin(), text.end()); }
  static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

  static void WriteEntry(const std::string& path, const std::string& try_exec,
                         const std::string& exec) {
    test::WriteFile(path, Text("[Thumbnailer Entry]\nTryExec=" + try_exec + "\nExec=" + exec +
                               "\nMimeType=application/x-carvex-relief;\n"));
  }

  void Program(const std::string& name, const std::string& script) const {
    test::WriteFile(folder_ / ("bin/" + name), Text("#!/bin/sh\n" + script));
    ::chmod((folder_ / ("bin/" + name)).c_str(), 0755);
  }

  // GNOME's settings as gsettings prints them; a key not given is unknown to it.
  void Settings(const std::map<std::string, std::string>& values) const {
    std::string script = "case \"$2 $3\" in\n";
    for (const auto& [key, value] : values) script += "'" + key + "') echo \"" + value + "\";;\n";
    Program("gsettings", script + "*) exit 1;;\nesac\n");
  }

  test::CommandOutcome Check(const std::string& file) const {
    return test::RunInFolder("env -i HOME=" + ShellQuoted(folder_ / "home") +
                                 " XDG_DATA_DIRS=" + ShellQuoted(folder_ / "share") +
                                 " PATH=" + ShellQuoted(folder_ / "bin") +
                                 " TMPDIR=" + ShellQuoted(folder_.path()) +
                                 " QT_PLUGIN_PATH=" + ShellQuoted(folder_ / "plugins") + " " +
                                 ShellQuoted(OMBRIX_THUMBNAILER) + " --check " + ShellQuoted(file),
                             folder_);
  }

 private:
  test::ScratchFolder folder_;
};

// The thumbnail cache's name for a file: the MD5 digest of its URI, worked out here by Qt.
std::string CacheName(const std::string& path) {
  const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
  return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
}

// A failure as GNOME's thumbnail factory records it: a small PNG with the file's URI and time.
void RecordFailure(const Desktop& desktop, const std::string& file, long long mtime) {
  ::mkdir((desktop / "home/.cache/thumbnails").c_str(), 0755);
  ::mkdir((desktop / "home/.cache/thumbnails/fail").c_str(), 0755);
  const std::string owner = desktop / "home/.cache/thumbnails/fail/gnome-thumbnail-factory";
  ::mkdir(owner.c_str(), 0755);
  QImage picture(1, 1, QImage::Format_ARGB32);
  picture.fill(0);
  picture.setText("Thumb::MTime", QString::number(mtime));
  ASSERT_TRUE(picture.save(QString::fromStdString(owner + "/" + CacheName(file)), "PNG"));
}

long long ModifiedTime(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mtim.tv_sec;
}

TEST(ThumbnailCheckTest, AnInstalledReliefSetupPassesWithALineForEachCondition) {
  Desktop desktop;
  const test::CommandOutcome check = desktop.Check(desktop.relief());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  for (const char* line :
       {"ok     type: application/x-carvex-relief (by *.rlf",
        "ok     thumbnailer: ", "ok     sandbox: /usr/bin/env is under /usr",
        "ok     drawing: ", "ok     cached failure: none",
        "ok     GNOME settings: GNOME's thumbnailers are switched on",
        "ok     GNOME size limit: the file is within GNOME Files' limit of 10 MB",
        "note   Dolphin: not installed here", "Verdict: the thumbnail should appear."})
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
}

// Each condition planted alone; the line that names it, and a failing verdict.
TEST(ThumbnailCheckTest, EachConditionThatStopsTheThumbnailIsNamed) {
  const struct Case {
    const char* name;
    std::function<std::string(const Desktop&)> plant;  // returns the file to check
    const char* line;
  } cases[] = {
      {"a file that is not a relief",
       [](const Desktop& desktop) {
         test::WriteFile(desktop / "notes.txt", Desktop::Text("notes\n"));
         return desktop / "notes.txt";
       },
       "STOPS  type: shared-mime-info names it text/plain (by *.txt)"},
      {"no MIME type for reliefs",
       [](const Desktop& desktop) {
         test::WriteFile(desktop / "share/mime/globs2", Desktop::Text("50:text/plain:*.txt\n"));
         return desktop.relief();
       },
       "STOPS  type: shared-mime-info knows no type for this name"},
      {"a missing entry",
       [](const Desktop& desktop) {
         std::remove((desktop / "share/thumbnailers/ombrix.thumbnailer").c_str());
         return desktop.relief();
       },
       "STOPS  thumbnailer: no thumbnailer entry for application/x-carvex-relief"},
      {"an entry whose program is gone",
       [](const Desktop& desktop) {
         Desktop::WriteEntry(desktop / "share/thumbnailers/ombrix.thumbnailer",
                             desktop / "gone/ombrix-thumbnailer",
                             desktop / "gone/ombrix-thumbnailer -s %s %i %o");
         return desktop.relief();
       },
       "is not a program that can be run"},
      {"a prefix under the home folder, found first",
       [](const Desktop& desktop) {
         ::mkdir((desktop / "home/.local").c_str(), 0755);
         ::mkdir((desktop / "home/.local/share").c_str(), 0755);
         ::mkdir((desktop / "home/.local/share/thumbnailers").c_str(), 0755);
         ::mkdir((desktop / "home/.local/bin").c_str(), 0755);
         const std::string program = desktop / "home/.local/bin/ombrix-thumbnailer";
         std::filesystem::copy_file(OMBRIX_THUMBNAILER, program);
         Desktop::WriteEntry(desktop / "home/.local/share/thumbnailers/ombrix.thumbnailer", program,
                             Desktop::Quoted(program) + " -s %s %i %o");
         return desktop.relief();
       },
       "is outside /usr: GNOME Files runs thumbnailers in a sandbox"},
      {"a relief the thumbnailer cannot draw",
       [](const Desktop& desktop) {
         test::WriteFile(desktop / "short.rlf", test::Bytes(100, 1));
         return desktop / "short.rlf";
       },
       "STOPS  drawing: the thumbnailer draws no thumbnail of this file: "},
      {"a failure cached for the file as it is",
       [](const Desktop& desktop) {
         RecordFailure(desktop, desktop.relief(), ModifiedTime(desktop.relief()));
         return desktop.relief();
       },
       "STOPS  cached failure: an earlier failure is remembered in "},
      {"every thumbnailer switched off",
       [](const Desktop& desktop) {
         desktop.Settings({{"org.gnome.desktop.thumbnailers disable-all", "true"}});
         return desktop.relief();
       },
       "STOPS  GNOME settings: every thumbnailer is switched off"},
      {"the relief type disabled",
       [](const Desktop& desktop) {
         desktop.Settings(
             {{"org.gnome.desktop.thumbnailers disable", "['application/x-carvex-relief']"}});
         return desktop.relief();
       },
       "STOPS  GNOME settings: application/x-carvex-relief is in the thumbnailers' disable"},
      {"GNOME Files showing no thumbnails",
       [](const Desktop& desktop) {
         desktop.Settings({{"org.gnome.nautilus.preferences show-image-thumbnails", "'never'"}});
         return desktop.relief();
       },
       "STOPS  GNOME settings: GNOME Files shows no thumbnails"},
      {"a file over GNOME Files' size limit",
       [](const Desktop& desktop) {
         desktop.Settings({{"org.gnome.nautilus.preferences thumbnail-limit", "uint64 0"}});
         return desktop.relief();
       },
       "STOPS  GNOME size limit: the file is larger than GNOME Files' limit of 0 MB"},
      {"Dolphin without the plugin",
       [](const Desktop& desktop) {
         desktop.Program("dolphin", "");
         return desktop.relief();
       },
       "STOPS  Dolphin: no relief plugin for Dolphin's previews: install ombrix-kde"},
      {"Dolphin with the plugin switched off",
       [](const Desktop& desktop) {
         desktop.Program("dolphin", "");
         for (const char* folder : {"plugins/kf5", "plugins/kf5/thumbcreator"})
           ::mkdir((desktop / folder).c_str(), 0755);
         test::WriteFile(desktop / "plugins/kf5/thumbcreator/ombrixthumbnail.so", {});
         test::WriteFile(
             desktop / "home/.config/kdeglobals",
             Desktop::Text("[PreviewSettings]\nPlugins=imagethumbnail,jpegthumbnail\n"));
         return desktop.relief();
       },
       "is installed but off in Dolphin's preview settings"},
      {"a file that is not there", [](const Desktop& desktop) { return desktop / "missing.rlf"; },
       "STOPS  file: "},
  };
  for (const Case& planted : cases) {
    SCOPED_TRACE(planted.name);
    Desktop desktop;
    const test::CommandOutcome check = desktop.Check(planted.plant(desktop));
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(planted.line), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Verdict: something above (STOPS) keeps the thumbnail from showing"),
              std::string::npos)
        << check.out;
  }
}

// What is found and set that lets the thumbnail through: a failure cached for an older version
// of the file (tried again), and Dolphin's plugin installed and chosen.
TEST(ThumbnailCheckTest, WhatLetsTheThumbnailThroughIsSaidSo) {
  Desktop desktop;
  RecordFailure(desktop, desktop.relief(), ModifiedTime(desktop.relief()) - 60);
  desktop.Program("dolphin", "");
  for (const char* folder : {"plugins/kf5", "plugins/kf5/thumbcreator"})
    ::mkdir((desktop / folder).c_str(), 0755);
  test::WriteFile(desktop / "plugins/kf5/thumbcreator/ombrixthumbnail.so", {});
  test::WriteFile(desktop / "home/.config/kdeglobals",
                  Desktop::Text("[PreviewSettings]\nPlugins=imagethumbnail,ombrixthumbnail\n"));
  const test::CommandOutcome check = desktop.Check(desktop.relief());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("note   cached failure: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("is for an older version of the file: it is tried again"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("is installed and on in Dolphin's preview settings"), std::string::npos)
      << check.out;
}

TEST(ThumbnailCheckTest, WrongUsageIsRefused) {
  for (const std::string arguments : {"--check", "--check a b", "--check -s 64 a"}) {
    const test::CommandOutcome run =
        test::RunInFolder(ShellQuoted(OMBRIX_THUMBNAILER) + " " + arguments, test::ScratchFolder());
    EXPECT_EQ(run.status, 2) << arguments << run.err;
  }
}

}  // namespace
}  // namespace ombrix
