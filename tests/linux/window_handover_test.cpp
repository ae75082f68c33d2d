// The session's window handover on Linux: the message read as it arrives and bounded, and the
// socket as starts meet it: stale, held by a window that does not answer, or sent to by
// something that breaks the rules.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/handover_message.h"
#include "session/window_handover_linux.h"
#include "tests/test_support.h"

namespace {

namespace test = ombrix::test;
using ombrix::THandoverReader;
using State = THandoverReader::State;

std::string Number(std::uint32_t number) {
  return {static_cast<char>(number >> 24), static_cast<char>(number >> 16),
          static_cast<char>(number >> 8), static_cast<char>(number)};
}

std::string Name(const std::string& name) {
  return Number(static_cast<std::uint32_t>(name.size())) + name;
}

// Reads `message` in pieces of `piece` bytes: the state after the last.
State ReadInPieces(THandoverReader& reader, const std::string& message, std::size_t piece) {
  for (std::size_t at = 0; at < message.size(); at += piece)
    reader.Read(std::string_view(message).substr(at, piece));
  return reader.state();
}

TEST(HandoverMessageTest, AListArrivesWholeWhateverPiecesItComesIn) {
  const std::vector<std::string> paths = {"/home/u/a.rlf", "/home/u/b c.RLF", "/srv/\xe9t\xe9/lib",
                                          "/" + std::string(4094, 'x')};
  const std::optional<std::string> message = ombrix::HandoverMessage(paths);
  ASSERT_TRUE(message);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{4096}, message->size()}) {
    SCOPED_TRACE(piece);
    THandoverReader reader;
    // Everything but the last byte leaves it waiting for more.
    EXPECT_EQ(ReadInPieces(reader, message->substr(0, message->size() - 1), piece),
              State::kReading);
    EXPECT_EQ(reader.Read(message->substr(message->size() - 1)), State::kComplete);
    EXPECT_EQ(reader.TakeNames(), paths);
  }
  // No names: the window only comes to the front.
  THandoverReader reader;
  EXPECT_EQ(reader.Read(*ombrix::HandoverMessage({})), State::kComplete);
  EXPECT_TRUE(reader.TakeNames().empty());
}

TEST(HandoverMessageTest, AMessageBreakingARuleIsRefusedAsSoonAsItDoes) {
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"a relative name", Number(1) + Name("a.rlf")},
      {"a name with a NUL", Number(1) + Name(std::string("/a\0b.rlf", 8))},
      {"an empty name", Number(2) + Name("/a.rlf") + Number(0)},
      {"a name longer than a path", Number(1) + Number(4096)},
      {"a null array", Number(1) + Number(0xFFFFFFFF)},
      {"more names than a list may hold", Number(ombrix::kMostHandedNames + 1)},
      {"bytes after the end", Number(1) + Name("/a.rlf") + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THandoverReader whole;
    EXPECT_EQ(whole.Read(c.bytes), State::kRefused);
    THandoverReader bytewise;
    EXPECT_EQ(ReadInPieces(bytewise, c.bytes, 1), State::kRefused);
    // And it stays refused.
    EXPECT_EQ(bytewise.Read(Number(0)), State::kRefused);
  }
}

TEST(HandoverMessageTest, NoMessageGrowsPastItsSize) {
  // Names as long as a path may be, promised more than the size allows: refused on the byte that
  // passes the size, not held further.
  THandoverReader reader;
  ASSERT_EQ(reader.Read(Number(ombrix::kMostHandedNames)), State::kReading);
  const std::string name = Name("/" + std::string(ombrix::kLongestHandedName - 1, 'n'));
  std::string piece;
  while (piece.size() < (1u << 20)) piece += name;
  std::size_t sent = 4;
  while (sent + piece.size() <= ombrix::kLargestHandoverMessage) {
    ASSERT_EQ(reader.Read(piece), State::kReading) << sent;
    sent += piece.size();
  }
  EXPECT_EQ(reader.Read(piece), State::kRefused);
}

TEST(HandoverMessageTest, AListThatCannotBeSentIsNotMade) {
  EXPECT_FALSE(ombrix::HandoverMessage({"/a.rlf", "b.rlf"}));
  EXPECT_FALSE(ombrix::HandoverMessage({"/" + std::string(ombrix::kLongestHandedName, 'x')}));
  EXPECT_FALSE(
      ombrix::HandoverMessage(std::vector<std::string>(ombrix::kMostHandedNames + 1, "/a.rlf")));
  EXPECT_TRUE(ombrix::HandoverMessage(std::vector<std::string>(ombrix::kMostHandedNames, "/a")));
}

// A desktop session of the test's own: a private runtime folder in a scratch folder, and a
// display of its own name.
class WindowHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("DISPLAY", ":handover-test", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }

  // Handles the window's events until `done` holds; false after a minute.
  static bool PumpUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
  }

  // A plain socket connected to `address`, or -1.
  static int Connect(const QString& address) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const QByteArray path = address.toLocal8Bit();
    std::copy(path.begin(), path.end(), where.sun_path);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
      ::close(socket);
      return -1;
    }
    return socket;
  }

  // A socket bound at `address`: listening (a window that never answers) or not (left behind).
  static int Bind(const QString& address, bool listen) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const QByteArray path = address.toLocal8Bit();
    std::copy(path.begin(), path.end(), where.sun_path);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        (listen && ::listen(socket, 8) != 0)) {
      ::close(socket);
      return -1;
    }
    return socket;
  }

  // What the window answered on `socket` once it closed it: "k" when it took the list.
  static std::optional<std::string> Answer(int socket) {
    std::string answer;
    const bool ended = PumpUntil([&] {
      char byte = 0;
      const ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT);
      if (got == 1) answer += byte;
      return got == 0;
    });
    if (!ended) return std::nullopt;
    return answer;
  }

  test::ScratchFolder folder_;
  const std::string runtime_ = folder_ / "run";
  int argc_ = 1;
  char program_[9] = "handover";
  char* argv_[2] = {program_, nullptr};
  QCoreApplication application_{argc_, argv_};
};

TEST_F(WindowHandoverTest, AStartFindingAStaleSocketBecomesTheWindowThatLaterStartsHandTo) {
  TWindowHandover window;
  ASSERT_FALSE(window.Address().isEmpty());
  // Left by a window that ended without removing it: no one listens.
  const int stale = Bind(window.Address(), false);
  ASSERT_GE(stale, 0);
  ::close(stale);

  EXPECT_FALSE(window.HandOver({"/a.rlf"}));
  EXPECT_TRUE(window.Listening());
  std::vector<std::vector<std::string>> received;
  window.OnReceive([&](std::vector<std::string> paths) { received.push_back(std::move(paths)); });

  // Two later starts, one with files and one without, at once while the window runs.
  bool taken[2] = {false, false};
  std::thread later([&] { taken[0] = TWindowHandover().HandOver({"/b.rlf", "/lib"}); });
  std::thread bare([&] { taken[1] = TWindowHandover().HandOver({}); });
  EXPECT_TRUE(PumpUntil([&] { return received.size() == 2; }));
  later.join();
  bare.join();
  EXPECT_TRUE(taken[0]);
  EXPECT_TRUE(taken[1]);
  const std::vector<std::string> files = {"/b.rlf", "/lib"};
  EXPECT_TRUE(received[0] == files || received[1] == files);
  EXPECT_TRUE(received[0].empty() || received[1].empty());
}

TEST_F(WindowHandoverTest, AWindowThatDoesNotAnswerInTimeKeepsItsPlaceAndTheStartItsFiles) {
  TWindowHandover::Patience patience;
  patience.answer = 200;
  TWindowHandover start(patience);
  // Takes connections (the system queues them) but never reads nor answers.
  const int hung = Bind(start.Address(), true);
  ASSERT_GE(hung, 0);
  struct stat before {};
  ASSERT_EQ(::stat(start.Address().toLocal8Bit().constData(), &before), 0);

  EXPECT_FALSE(start.HandOver({"/a.rlf"}));
  EXPECT_FALSE(start.Listening());
  struct stat after {};
  ASSERT_EQ(::stat(start.Address().toLocal8Bit().constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the start took the running window's address";
  ::close(hung);
}

TEST_F(WindowHandoverTest, TheWindowTakesNoListBreakingARuleNorAConnectionThatLingers) {
  TWindowHandover::Patience patience;
  patience.connection = 300;
  TWindowHandover window(patience);
  ASSERT_FALSE(window.HandOver({}));
  ASSERT_TRUE(window.Listening());
  std::vector<std::vector<std::string>> received;
  window.OnReceive([&](std::vector<std::string> paths) { received.push_back(std::move(paths)); });

  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;
  } const cases[] = {
      {"a full path", Number(1) + Name("/a.rlf"), "k"},
      {"a relative name", Number(1) + Name("a.rlf"), ""},
      {"more names than a list may hold", Number(ombrix::kMostHandedNames + 1), ""},
      {"half a message, then nothing", Number(2) + Name("/a.rlf"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    const int socket = Connect(window.Address());
    ASSERT_GE(socket, 0);
    ASSERT_EQ(::send(socket, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    EXPECT_EQ(Answer(socket), c.answer);
    EXPECT_EQ(received.size(), std::string(c.answer).empty() ? 0u : 1u);
    ::close(socket);
  }
}

}  // namespace
