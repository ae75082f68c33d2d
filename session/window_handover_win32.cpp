#include "session/window_handover_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <optional>

#include "platform/file_name_win32.h"
#include "platform/wide_text_win32.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Another start holds the turn while the window it hands to answers, and a window may be slow
// to answer: fifteen starts at once on a busy machine queue up here.
constexpr DWORD kTurnMs = 60000;
// A window still starting on a busy machine answers once it reaches its message loop, which
// can take many seconds; a window showing a failure box answers from the box's loop.
constexpr UINT kAnswerMs = 30000;
// How long Explorer's command waits for the window of the program it started.
constexpr auto kStartPatience = 60s;
constexpr DWORD kStartPollMs = 100;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The user this program runs as (a TOKEN_USER), or nothing when the system does not say.
std::vector<BYTE> CurrentTokenUser() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return {};
  const Handle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> user(size);
  if (!GetTokenInformation(token.get(), ::TokenUser, user.data(), size, &size)) return {};
  return user;
}

PSID UserOf(std::vector<BYTE>& token_user) {
  return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

// `sid` as a string ("S-1-5-21-..."), or "" when the system does not say.
std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  const std::unique_ptr<wchar_t, LocalDeleter> owned(text);
  return owned.get();
}

// The session's shared handle's name for the user `sid`.
std::wstring NameFor(const std::wstring& sid) {
  return L"Local\\Ombrix-window-" + sid;
}

// Whether `object` belongs to `user`: only then may what it holds be believed.
bool OwnedBy(HANDLE object, PSID user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalDeleter> owned(descriptor);
  return owner && EqualSid(owner, user);
}

// What the shared memory holds: the session's window and its process, both 0 when none is
// registered. Written only while the turn is held, except that a closing window clears its own.
struct SharedWindow {
  volatile LONG64 window;
  volatile LONG64 process;
};

// The integrity level of `token` (the last part of its mandatory label), or nothing when the
// system does not say.
std::optional<DWORD> IntegrityOf(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, ::TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> label(size);
  if (!GetTokenInformation(token, ::TokenIntegrityLevel, label.data(), size, &size))
    return std::nullopt;
  const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
}

// Whether `process` runs with more rights than this program: Windows then keeps this program's
// messages from its windows. A process of the user's whose token this program may not even
// read is one (an elevated one); one the system says nothing of is taken for an equal.
bool RunsAboveThisProgram(DWORD process) {
  HANDLE own_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own_token)) return false;
  const Handle own(own_token);
  const std::optional<DWORD> own_level = IntegrityOf(own.get());
  const Handle other(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!own_level || !other) return false;
  HANDLE other_token = nullptr;
  if (!OpenProcessToken(other.get(), TOKEN_QUERY, &other_token))
    return GetLastError() == ERROR_ACCESS_DENIED;
  const Handle token(other_token);
  const std::optional<DWORD> level = IntegrityOf(token.get());
  return level && *level > *own_level;
}

}  // namespace

// The session's named objects, as one start sees them.
class TWindowHandover::Session {
 public:
  Session() {
    std::vector<BYTE> token_user = CurrentTokenUser();
    if (token_user.empty()) return;
    const PSID user = UserOf(token_user);
    const std::wstring sid = SidText(user);
    if (sid.empty()) return;
    // The user's own, and only theirs: no one else may read the window's handle, take the turn
    // or put a window of their own where the files go.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring access = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
      return;
    const std::unique_ptr<void, LocalDeleter> owned_descriptor(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // Mutexes and shared memory share one namespace: each object has a name of its own.
    const std::wstring name = NameFor(sid);
    turn_.reset(CreateMutexW(&attributes, FALSE, (name + L"-turn").c_str()));
    mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                      sizeof(SharedWindow), name.c_str()));
    // Objects someone else made under these names before this user's first start are theirs,
    // whatever access they give: each start keeps its own window then.
    if (!turn_ || !mapping_ || !OwnedBy(turn_.get(), user) || !OwnedBy(mapping_.get(), user))
      return;
    shared_ = static_cast<SharedWindow*>(
        MapViewOfFile(mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SharedWindow)));
  }
  ~Session() {
    if (holding_) ReleaseMutex(turn_.get());
    if (shared_) UnmapViewOfFile(shared_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Usable() const { return shared_ != nullptr; }
  bool Holding() const { return holding_; }

  // Waits for the turn: false when it did not come in time. A start that ended while holding
  // it left nothing half written (the window is one value), so an abandoned turn is taken.
  bool TakeTurn() {
    if (!Usable()) return false;
    const DWORD waited = WaitForSingleObject(turn_.get(), kTurnMs);
    holding_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return holding_;
  }
  void EndTurn() {
    if (holding_) ReleaseMutex(turn_.get());
    holding_ = false;
  }

  // The registered window while it still lives in the process that registered it (a handle
  // can be reused once its window is gone) and is within this start's reach (see HandOver);
  // nullptr otherwise. Read while the turn is held.
  HWND Window() const {
    const auto window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(shared_->window));
    if (!window) return nullptr;
    DWORD process = 0;
    if (!GetWindowThreadProcessId(window, &process) ||
        process != static_cast<DWORD>(shared_->process))
      return nullptr;
    if (IsHungAppWindow(window) || RunsAboveThisProgram(process)) return nullptr;
    return window;
  }

  void Register(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    InterlockedExchange64(&shared_->process, process);
    InterlockedExchange64(&shared_->window, reinterpret_cast<LONG_PTR>(window));
  }

  // Without the turn: a start that holds it may be waiting for this very window's answer.
  void Unregister(HWND window) {
    InterlockedCompareExchange64(&shared_->window, 0, reinterpret_cast<LONG_PTR>(window));
  }

 private:
  Handle turn_;
  Handle mapping_;
  SharedWindow* shared_ = nullptr;
  bool holding_ = false;
};

namespace {

// Hands `files` to `window`; true once it has answered that it queued them.
bool SendFiles(HWND window, const std::vector<std::wstring>& files) {
  std::wstring list;
  for (const std::wstring& file : files) {
    list += file;
    list += L'\0';
  }
  COPYDATASTRUCT data{TWindowHandover::kFilesTag, static_cast<DWORD>(list.size() * sizeof(wchar_t)),
                      list.data()};
  // The window comes to the front: the files are what the user just asked for.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  AllowSetForegroundWindow(process);
  DWORD_PTR answer = FALSE;
  // A window that stops answering while it is asked is not waited for longer than it takes
  // the system to call it hung.
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kAnswerMs,
                             &answer) != 0 &&
         answer == TRUE;
}

// One turn: the session's window takes `files`, or there is none that does.
bool HandOnce(TWindowHandover::Session& session, const std::vector<std::wstring>& files) {
  if (!session.TakeTurn()) return false;
  const HWND window = session.Window();
  const bool taken = window && SendFiles(window, files);
  session.EndTurn();
  return taken;
}

// Starts `program` without arguments in its own folder; an empty handle when it did not start.
Handle Start(const std::wstring& program) {
  std::wstring command_line = L"\"" + program + L"\"";
  std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return Handle();
  CloseHandle(started.hThread);
  AllowSetForegroundWindow(started.dwProcessId);
  return Handle(started.hProcess);
}

}  // namespace

bool HandToSessionWindow(const std::vector<std::wstring>& paths, const std::wstring& program) {
  if (paths.empty()) return true;
  TWindowHandover::Session session;
  if (!session.Usable()) return false;
  if (HandOnce(session, paths)) return true;
  // No window runs (or it is closing): start one. The turn is not held meanwhile: the program
  // takes it to register its window.
  const Handle started = Start(program);
  if (!started) return false;
  const auto give_up = Clock::now() + kStartPatience;
  for (;;) {
    const bool ended = WaitForSingleObject(started.get(), kStartPollMs) == WAIT_OBJECT_0;
    // Another start's window may have become the session's instead: it takes them as well.
    if (HandOnce(session, paths)) return true;
    if (ended || Clock::now() > give_up) return false;
  }
}

std::wstring TWindowHandover::ObjectName() {
  std::vector<BYTE> token_user = CurrentTokenUser();
  const std::wstring sid = token_user.empty() ? std::wstring() : SidText(UserOf(token_user));
  return sid.empty() ? std::wstring() : NameFor(sid);
}

TWindowHandover::TWindowHandover() : session_(std::make_unique<Session>()) {}

TWindowHandover::~TWindowHandover() = default;

bool TWindowHandover::HandOver(const std::vector<std::string>& files) {
  if (!session_->TakeTurn()) return false;
  const HWND window = session_->Window();
  window_runs_ = window != nullptr;
  if (files.empty() || !window) return false;
  std::vector<std::wstring> wide;
  for (const std::string& file : files) {
    std::optional<std::wstring> name = ombrix::WideFromUtf8(file);
    if (!name) return false;  // this start's window says what is wrong with it
    wide.push_back(std::move(*name));
  }
  if (SendFiles(window, wide)) {
    session_->EndTurn();
    return true;
  }
  // It is closing or gone: this start's window takes its place.
  window_runs_ = false;
  return false;
}

void TWindowHandover::Register(HWND window) {
  if (!session_->Holding()) return;
  if (!window_runs_) session_->Register(window);
  session_->EndTurn();
}

void TWindowHandover::Unregister(HWND window) {
  if (session_->Usable()) session_->Unregister(window);
}

std::vector<std::wstring> TWindowHandover::FilesIn(const COPYDATASTRUCT& data) {
  if (data.dwData != kFilesTag || data.cbData == 0 || data.cbData % sizeof(wchar_t) != 0 ||
      !data.lpData)
    return {};
  const auto* text = static_cast<const wchar_t*>(data.lpData);
  const std::size_t length = data.cbData / sizeof(wchar_t);
  if (text[length - 1] != L'\0') return {};
  std::vector<std::wstring> files;
  for (std::size_t start = 0; start < length;) {
    std::wstring file(text + start);
    start += file.size() + 1;
    if (file.empty()) continue;
    if (!ombrix::IsFullPath(std::wstring_view(file))) return {};
    files.push_back(std::move(file));
  }
  return files;
}
