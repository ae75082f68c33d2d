// Explorer's command on reliefs and folders, driven as Explorer drives a verb reached through
// IDropTarget: registered in the registry, created by CoCreateInstance, handed the selection as a
// data object through DragEnter and Drop. The selection ends in ombrix.exe's window, built beside
// this program.

#include <gtest/gtest.h>
#include <objbase.h>
#include <oleidl.h>
#include <shlobj.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"
#include "tests/win32/shell_dll.h"

namespace ombrix {
namespace {

using test::Bytes;
using Byte = std::uint8_t;
using test::ComApartment;
using test::Dll;
using test::Key;
using test::KeyExists;
using test::Lower;
using test::Text;

// The same class ID as kVerbClass below, in the form COM calls take; the text form builds registry
// keys. The two must change together.
constexpr CLSID kVerbClsid = {
    0x097cb21d, 0x8a7e, 0x45d5, {0xb5, 0x82, 0x12, 0x98, 0x0b, 0xac, 0x14, 0x08}};
constexpr wchar_t kVerbClass[] = L"{097CB21D-8A7E-45D5-B582-12980BAC1408}";
// Both verb keys are relative, so that they can be looked up under the machine's classes, the
// user's classes or the merged HKEY_CLASSES_ROOT.
constexpr wchar_t kReliefVerbKey[] = L"SystemFileAssociations\\.rlf\\shell\\OmbrixConvertToBmp";
constexpr wchar_t kFolderVerbKey[] = L"Directory\\shell\\OmbrixConvertToBmp";

std::wstring WindowProgram() {
  return test::ProgramFolder() + L"ombrix.exe";
}

std::wstring WindowsPath(const std::string& path) {
  // ScratchFolder joins names with a forward slash; make_preferred turns it into the backslash
  // that Windows paths are compared and shown with.
  return test::FsPath(path).make_preferred().wstring();
}

// A data object as a file manager hands one over: each format's bytes in global memory.
class DataObject final : public IDataObject {
 public:
  DataObject() = default;
  DataObject(const DataObject&) = delete;
  DataObject& operator=(const DataObject&) = delete;

  // The bytes are stored unchecked, which lets a test offer a list that is deliberately malformed.
  // A second Put of the same format replaces the first.
  void Put(CLIPFORMAT format, Bytes bytes) { formats_[format] = std::move(bytes); }

  // Explorer's file list (CF_HDROP): a DROPFILES header, then each path ended by a zero, then one
  // more zero.
  void PutFiles(const std::vector<std::wstring>& paths) {
    std::wstring names;
    for (const std::wstring& path : paths) names += path + L'\0';
    // With no paths at all this zero is the whole list, which is how the empty selection is made.
    names += L'\0';
    DROPFILES header{};
    // pFiles is the distance in bytes from the start of the header to the first name, and fWide
    // says that the names are UTF-16.
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    // One path of 8 characters makes 10 with its own zero and the closing one: 20 bytes of names
    // after the 20-byte header.
    Bytes bytes(sizeof header + names.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
    Put(CF_HDROP, std::move(bytes));
  }

  // The shell's list of items (CFSTR_SHELLIDLIST) alone: a CIDA whose folder is the desktop
  // (an empty ID list) and whose items are the paths' full ID lists.
  void PutItems(const std::vector<std::wstring>& paths) {
    // The two zero bytes are an ID list's terminator with nothing before it. This list goes first
    // because a CIDA names its folder ahead of the items.
    std::vector<Bytes> lists{Bytes(2, 0)};
    for (const std::wstring& path : paths) {
      // The shell looks the path up to build its ID list, so the files and folders must be on disk
      // before PutItems is called.
      PIDLIST_ABSOLUTE list = ILCreateFromPathW(path.c_str());
      // A failed ASSERT leaves only this function: the test goes on with a data object that offers
      // no items.
      ASSERT_NE(list, nullptr) << std::filesystem::path(path).string();
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
      // ILGetSize counts the terminator too, so each copied list is complete by itself.
      lists.emplace_back(bytes, bytes + ILGetSize(list));
      ILFree(list);
    }
    // One UINT for the count and one for each list's offset, the folder's included. Two paths make
    // three lists and a header of 16 bytes, so the folder's list starts at 16 and the first item
    // at 18.
    const std::size_t header = sizeof(UINT) * (1 + lists.size());
    Bytes cida(header);
    // The count covers the items only, not the folder.
    const UINT count = static_cast<UINT>(paths.size());
    std::memcpy(cida.data(), &count, sizeof count);
    for (std::size_t index = 0; index < lists.size(); ++index) {
      // The offset is taken before the list is appended, when the current size is just where the
      // list will start. cida.data() is asked for again on each pass because the insert may move
      // the buffer.
      const UINT offset = static_cast<UINT>(cida.size());
      std::memcpy(cida.data() + sizeof(UINT) * (1 + index), &offset, sizeof offset);
      cida.insert(cida.end(), lists[index].begin(), lists[index].end());
    }
    // Registering a name that is already registered returns the same number, so the verb and this
    // object agree on the format without sharing a constant.
    Put(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Shell IDList Array")), std::move(cida));
  }

  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack: the verb may hold it only while it is called.
  IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
  IFACEMETHODIMP_(ULONG) Release() override { return 1; }

  IFACEMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Asking first ensures that the format is present, so at() below cannot throw across the COM
    // boundary.
    const HRESULT offered = QueryGetData(format);
    if (offered != S_OK) return offered;
    const Bytes& bytes = formats_.at(format->cfFormat);
    // Each call hands out a fresh copy. The medium names no other owner, since pUnkForRelease
    // stays null, so the receiver frees the memory and formats_ is never exposed to it.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    *medium = {};
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    return S_OK;
  }
  IFACEMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  IFACEMETHODIMP QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (!formats_.count(format->cfFormat)) return DV_E_FORMATETC;
    // tymed is a set of flags: a caller that accepts several media is served as long as global
    // memory is among them.
    return format->tymed & TYMED_HGLOBAL ? S_OK : DV_E_TYMED;
  }
  IFACEMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  // The formats cannot be listed, so a verb has to ask for each one it understands by QueryGetData
  // or GetData.
  IFACEMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  IFACEMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  IFACEMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  IFACEMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::map<CLIPFORMAT, Bytes> formats_;
};

// What came of handing a data object to the verb, as Explorer does.
struct Invocation {
  // Starting from failure and no effect means that an Invocation nobody filled in cannot pass for
  // a success.
  HRESULT entered = E_FAIL, dropped = E_FAIL;
  DWORD entered_effect = DROPEFFECT_NONE, dropped_effect = DROPEFFECT_NONE;
};

Invocation Invoke(IDropTarget* verb, IDataObject* data) {
  constexpr DWORD kOffered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  Invocation invocation;
  // The effect goes both ways: it enters as everything the source allows and leaves as the verb's
  // choice. It is set again before Drop so that the answer to DragEnter does not narrow the second
  // question.
  invocation.entered_effect = kOffered;
  invocation.entered = verb->DragEnter(data, MK_LBUTTON, POINTL{}, &invocation.entered_effect);
  invocation.dropped_effect = kOffered;
  // Drop follows whatever DragEnter answered, so tests see both answers even for a selection that
  // was refused on entry.
  invocation.dropped = verb->Drop(data, 0, POINTL{}, &invocation.dropped_effect);
  return invocation;
}

// The visible top-level windows of every ombrix.exe of this build, by class.
std::multiset<std::wstring> WindowsOfOmbrix() {
  // EnumWindows takes a plain function, so the lambda can capture nothing; what it needs and what
  // it finds travel through the LPARAM in this structure.
  struct Search {
    std::wstring program = Lower(WindowProgram());
    std::multiset<std::wstring> classes;
  } search;
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(parameter);
        if (!IsWindowVisible(window)) return TRUE;
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        // The limited right is enough to read the image name and is granted for more processes
        // than full query access. A process that still cannot be opened is passed over.
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (!process) return TRUE;
        std::array<wchar_t, 4096> image{};
        // On entry the buffer's capacity in characters, on return the length of the name.
        DWORD size = image.size();
        const bool named = QueryFullProcessImageNameW(process, 0, image.data(), &size);
        CloseHandle(process);
        // The full path is compared without regard to case, so an ombrix.exe started from another
        // folder does not count.
        if (!named || Lower(image.data()) != search.program) return TRUE;
        std::array<wchar_t, 256> name{};
        GetClassNameW(window, name.data(), name.size());
        // A multiset keeps repeats: two main windows give two entries and so differ from
        // kOneWindow.
        search.classes.insert(name.data());
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.classes;
}

// Ombrix's main window, alone: no second window, no progress or message box beside it.
const std::multiset<std::wstring> kOneWindow{L"TMainForm"};

// A message box that this test program shows, titled "Ombrix"; nullptr while there is none.
HWND OwnMessageBox() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        std::array<wchar_t, 256> name{}, title{};
        GetClassNameW(window, name.data(), name.size());
        GetWindowTextW(window, title.data(), title.size());
        // #32770 is the class of every standard dialog, so the process and the title are needed as
        // well to pick out this box.
        if (process_id != GetCurrentProcessId() || std::wstring(name.data()) != L"#32770" ||
            std::wstring(title.data()) != L"Ombrix")
          return TRUE;
        *reinterpret_cast<HWND*>(parameter) = window;
        // Returning FALSE ends the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The message a box shows; empty for no box.
std::wstring BoxText(HWND box) {
  if (!box) return {};
  std::array<wchar_t, 2048> text{};
  GetDlgItemTextW(box, 0xFFFF, text.data(), text.size());
  return text.data();
}

// Closes every window of ombrix.exe and waits until their programs have ended.
void CloseOmbrix() {
  std::vector<HANDLE> processes;
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        std::array<wchar_t, 256> name{};
        GetClassNameW(window, name.data(), name.size());
        if (std::wstring(name.data()) != L"TMainForm") return TRUE;
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        if (process_id == GetCurrentProcessId()) return TRUE;
        // The handle is taken before the window is told to close. Afterwards the process might
        // already be gone, and its number could not be waited on.
        if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id))
          reinterpret_cast<std::vector<HANDLE>*>(parameter)->push_back(process);
        // Posting returns at once, so a window that is busy does not hold up the enumeration.
        PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&processes));
  for (const HANDLE process : processes) {
    // Each process has up to 30 seconds. One that takes longer fails the test, but the loop still
    // closes the remaining handles.
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "ombrix.exe ends";
    CloseHandle(process);
  }
}

// Waits up to `seconds` for `done`, looking again every tenth of a second.
template <class Condition>
bool WaitFor(Condition done, int seconds) {
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is tried before the time is looked at, so it is checked at least once whatever
  // the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A relief whose preview differs with `index`, and the bitmap the model expects of it.
struct Relief {
  std::string path;
  Bytes bitmap;
};

Relief WriteRelief(const std::string& path, int index) {
  // The first two bytes hold the index, so blocks stay different past 256 files. Index 300 gives
  // 44, 1, 155 and 7, whose maximum of 155 is stretched; index 1 gives 1, 0, 254 and 7, which is
  // bright enough to be copied.
  const Bytes block =
      test::BlockOf({static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index / 256),
                     static_cast<std::uint8_t>(255 - index % 200), 7});
  // Between 0 and 49 bytes of filler make the preview start at different places from file to file.
  test::WriteFile(path, test::MakeRelief(block, static_cast<std::size_t>(index % 50)));
  return {path, test::ModelBitmap(block)};
}

std::string BitmapOf(const std::string& relief) {
  // Cuts exactly four characters, so it suits only names with an extension such as ".rlf".
  return relief.substr(0, relief.size() - 4) + ".bmp";
}

// Looks at names only and is cheap enough to poll; ExpectBitmaps compares the contents once they
// are all there.
bool AllConverted(const std::vector<Relief>& reliefs) {
  for (const Relief& relief : reliefs)
    if (!test::Exists(BitmapOf(relief.path))) return false;
  return true;
}

void ExpectBitmaps(const std::vector<Relief>& reliefs) {
  for (const Relief& relief : reliefs)
    EXPECT_EQ(test::ReadFile(BitmapOf(relief.path)), relief.bitmap) << relief.path;
}

TEST(ConvertVerbRegistrationTest, VerbsOnReliefsAndFoldersTakeAnySelectionThroughTheVerbObject) {
  Dll dll;
  ASSERT_NE(dll.module, nullptr);
  Key machine_classes(HKEY_LOCAL_MACHINE, L"Software\\Classes");
  // What the earlier installer wrote there: a command line that Explorer starts once per item.
  const std::wstring old_command = std::wstring(kReliefVerbKey) + L"\\command";
  // The sizes are in bytes and include the closing zero: "x" takes 2 * 2 = 4, "Document" 9 * 2 =
  // 18.
  RegSetKeyValueW(machine_classes, old_command.c_str(), nullptr, REG_SZ, L"x", 4);
  RegSetKeyValueW(machine_classes, kReliefVerbKey, L"MultiSelectModel", REG_SZ, L"Document", 18);
  // Noted before registering, because unregistering must neither remove a key that was there nor
  // leave behind one that was not.
  const bool had_folder_verbs = KeyExists(machine_classes, L"Directory\\shell");

  ASSERT_EQ(dll.Register(), S_OK);
  const std::wstring class_key = std::wstring(L"CLSID\\") + kVerbClass;
  // Paths are compared in lower case, since Windows may spell the same file either way.
  EXPECT_EQ(Lower(Text(HKEY_CLASSES_ROOT, class_key + L"\\InprocServer32")),
            Lower(test::DllPath()));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, class_key + L"\\InprocServer32", L"ThreadingModel"),
            L"Apartment");
  struct Case {
    const wchar_t* key;
    const wchar_t* caption;
  };
  for (const Case c : {Case{kReliefVerbKey, L"Convert to BMP with Ombrix"},
                       Case{kFolderVerbKey, L"Convert the reliefs inside to BMP with Ombrix"}}) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.key).string());
    const std::wstring key = c.key;
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key), c.caption);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key, L"MUIVerb"), c.caption);
    EXPECT_EQ(Lower(Text(HKEY_CLASSES_ROOT, key, L"Icon")), Lower(WindowProgram() + L",0"));
    // This also shows that the "Document" planted above was overwritten. Explorer limits how many
    // items a Document verb takes, while a Player verb takes any number.
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key, L"MultiSelectModel"), L"Player");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key + L"\\DropTarget", L"CLSID"), kVerbClass);
    // The planted command must be gone: beside the drop target it would remain a second way to
    // start the program, once for each item.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key + L"\\command")) << "no command line";
  }

  ASSERT_EQ(dll.Unregister(), S_OK);
  // The machine's own classes are checked here, not the merged view, because that is where the old
  // values were planted.
  EXPECT_FALSE(KeyExists(machine_classes, class_key));
  EXPECT_FALSE(KeyExists(machine_classes, kReliefVerbKey));
  EXPECT_FALSE(KeyExists(machine_classes, kFolderVerbKey));
  EXPECT_EQ(KeyExists(machine_classes, L"Directory\\shell"), had_folder_verbs)
      << "the folder's verbs as they were";
}

TEST(ConvertVerbRegistrationTest, UnregisteringLeavesOtherProgramsFolderVerbs) {
  Dll dll;
  Key user_classes(HKEY_CURRENT_USER, L"Software\\Classes");
  constexpr wchar_t kOther[] = L"Directory\\shell\\someone-else";
  // Stands for a verb of another program under the same parent key; it has to survive both the
  // install and the removal.
  RegSetKeyValueW(user_classes, kOther, nullptr, REG_SZ, L"x", 4);

  // Installing for "user" writes under the current user's classes, which is why this test looks
  // only there.
  ASSERT_EQ(dll.Install(TRUE, L"user"), S_OK);
  EXPECT_EQ(Text(user_classes, kFolderVerbKey, L"MultiSelectModel"), L"Player");
  ASSERT_EQ(dll.Install(FALSE, L"user"), S_OK);
  EXPECT_FALSE(KeyExists(user_classes, kFolderVerbKey));
  EXPECT_TRUE(KeyExists(user_classes, kOther));

  // Clears the user's whole Directory key, so that the next install has to create it and the
  // removal after it has something of its own to take away.
  RegDeleteTreeW(user_classes, L"Directory");
  ASSERT_EQ(dll.Install(TRUE, L"user"), S_OK);
  ASSERT_EQ(dll.Install(FALSE, L"user"), S_OK);
  EXPECT_FALSE(KeyExists(user_classes, L"Directory")) << "a key only Ombrix's verb made goes";
}

// A copy of the DLL in a folder of its own, where no ombrix.exe is.
class LoneDllTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = WindowsPath(folder_ / "ombrix-thumbnails.dll");
    ASSERT_TRUE(CopyFileW(test::DllPath().c_str(), path_.c_str(), TRUE));
  }

  // A loaded DLL cannot be deleted, so tests keep the copy in a local variable, which goes before
  // this folder does.
  test::ScratchFolder folder_;
  std::wstring path_;
};

TEST_F(LoneDllTest, WithoutTheWindowBesideItOnlyThumbnailsAreRegistered) {
  Key machine_classes(HKEY_LOCAL_MACHINE, L"Software\\Classes");
  {
    // This block ends without unregistering. The verbs it leaves in the registry are what the lone
    // DLL must then remove.
    Dll beside_window;
    ASSERT_EQ(beside_window.Register(), S_OK);
    ASSERT_TRUE(KeyExists(machine_classes, kReliefVerbKey));
  }
  {
    Dll lone(path_);
    ASSERT_NE(lone.module, nullptr);
    ASSERT_EQ(lone.Register(), S_OK);
    // The thumbnail class must now point at the lone copy, which shows that the second
    // registration took over from the first.
    EXPECT_EQ(Lower(Text(machine_classes,
                         L"CLSID\\{7F05FA03-6CEB-4173-86AF-CC86B13738F4}\\InprocServer32")),
              Lower(path_));
    EXPECT_FALSE(KeyExists(machine_classes, kReliefVerbKey)) << "an earlier verb removed";
    EXPECT_FALSE(KeyExists(machine_classes, kFolderVerbKey));
    EXPECT_FALSE(KeyExists(machine_classes, std::wstring(L"CLSID\\") + kVerbClass));
    EXPECT_EQ(lone.Unregister(), S_OK);
  }
}

// A window that cannot be reached loses nothing silently: the user is told what was not taken.
TEST_F(LoneDllTest, ASelectionTheWindowCannotTakeIsToldInAMessageBox) {
  // Declared before everything that uses COM, so that it is the last to be destroyed.
  ComApartment apartment;
  Dll lone(path_);
  ASSERT_NE(lone.module, nullptr);
  IClassFactory* factory = nullptr;
  // The factory comes straight from the DLL's own entry point, without the registry, so this test
  // needs no registration.
  ASSERT_EQ(lone.GetClassObject(kVerbClsid, IID_PPV_ARGS(&factory)), S_OK);
  IDropTarget* verb = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&verb)), S_OK);
  factory->Release();

  DataObject data;
  // Neither file is ever written: the message depends only on the names and the number of items
  // handed over.
  data.PutFiles({WindowsPath(folder_ / "a.rlf"), WindowsPath(folder_ / "b.rlf")});
  const Invocation invocation = Invoke(verb, &data);
  // With the verb and the factory released, only the handover itself can still hold the DLL when
  // CanUnloadNow is asked below.
  verb->Release();
  // Drop reports success before the outcome is known. The handover goes on after it returns; a box
  // shown inside Drop would have kept this thread from ever reaching the wait below.
  EXPECT_EQ(invocation.dropped, S_OK);

  HWND box = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        box = OwnMessageBox();
        return box != nullptr;
      },
      30));
  const std::wstring message = BoxText(box);
  EXPECT_NE(message.find(L"did not take the 2 selected items"), std::wstring::npos) << message;
  EXPECT_NE(Lower(message).find(Lower(WindowsPath(folder_ / "ombrix.exe"))), std::wstring::npos)
      << message;
  EXPECT_EQ(lone.CanUnloadNow(), S_FALSE) << "the handover holds the DLL while the box shows";
  // Has the same effect as pressing OK. It is posted because the box may belong to another thread.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  // The handover ends a little after its box closes, so the answer has to be polled for.
  EXPECT_TRUE(WaitFor([&] { return lone.CanUnloadNow() == S_OK; }, 30))
      << "the handover lets go of the DLL once the box is closed";
}

class ConvertVerbTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dll_.module, nullptr);
    ASSERT_EQ(dll_.Register(), S_OK);
    // A window left open from elsewhere would take the selection and also spoil the count of
    // windows.
    ASSERT_TRUE(WindowsOfOmbrix().empty()) << "no Ombrix window open before the test";
    // COM finds the class through the registry, so this works only after Register above.
    ASSERT_EQ(CoCreateInstance(kVerbClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&verb_)),
              S_OK);
  }
  // The order matters: the verb and any remaining handover hold the DLL, so both must end before
  // CanUnloadNow can answer S_OK. This also runs after a SetUp that failed halfway, when verb_ may
  // still be null.
  void TearDown() override {
    if (verb_) verb_->Release();
    CloseOmbrix();
    // A box left open would keep its handover alive and make the wait below run out.
    if (const HWND box = OwnMessageBox()) PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return dll_.CanUnloadNow() == S_OK; }, 30)) << "every handover ended";
    EXPECT_EQ(dll_.Unregister(), S_OK);
  }

  // Waits until every relief has its bitmap, then for the window to have finished showing
  // progress. A box telling that the window did not take the selection ends the wait.
  void ExpectConvertedInOneWindow(const std::vector<Relief>& reliefs) {
    // A box ends the wait early, so a refused selection fails at once with its message rather than
    // after four minutes.
    ASSERT_TRUE(WaitFor([&] { return AllConverted(reliefs) || OwnMessageBox(); }, 240))
        << "every bitmap written";
    // BoxText gives an empty text for no box, so a failure here prints what the box said.
    ASSERT_EQ(BoxText(OwnMessageBox()), L"") << "no box saying the window did not take them";
    ExpectBitmaps(reliefs);
    // The progress window may outlast the last bitmap by a moment, so the single window is waited
    // for, not checked once.
    EXPECT_TRUE(WaitFor([&] { return WindowsOfOmbrix() == kOneWindow; }, 30))
        << "one Ombrix window and nothing beside it";
  }

  // A folder "library" with reliefs at two levels and a file that is not one, and a relief
  // beside it; what a selection of the folder and the loose relief should convert.
  std::vector<Relief> LibraryAndLooseRelief() {
    // Creates "library" on the way to "deeper".
    std::filesystem::create_directories(test::FsPath(folder_ / "library/deeper"));
    test::WriteFile(folder_ / "library/notes.txt", Bytes{'n', 'o'});
    return {
        WriteRelief(folder_ / "library/top.rlf", 1),
        WriteRelief(folder_ / "library/deeper/inner.rlf", 2),
        WriteRelief(folder_ / "loose.rlf", 3),
    };
  }
  std::vector<std::wstring> LibraryAndLooseSelection() const {
    // The reliefs inside the folder are not named, so they are converted only if the program walks
    // the folder itself.
    return {WindowsPath(folder_ / "library"), WindowsPath(folder_ / "loose.rlf")};
  }

  // Members are destroyed from the last to the first: the folder, then the DLL, and the COM
  // apartment after everything that relies on it. verb_ is a plain pointer and is released in
  // TearDown.
  ComApartment apartment_;
  Dll dll_;
  IDropTarget* verb_ = nullptr;
  test::ScratchFolder folder_;
};

TEST_F(ConvertVerbTest, AThousandSelectedReliefsEndInOneWindowAllConverted) {
  std::vector<Relief> reliefs;
  std::vector<std::wstring> paths;
  for (int index = 0; index < 1000; ++index) {
    reliefs.push_back(WriteRelief(folder_ / ("relief-" + std::to_string(index) + ".rlf"), index));
    paths.push_back(WindowsPath(reliefs.back().path));
  }
  DataObject data;
  data.PutFiles(paths);

  const auto start = std::chrono::steady_clock::now();
  const Invocation invocation = Invoke(verb_, &data);
  // The limit covers DragEnter and Drop together, with a thousand paths to read. Starting the
  // window and converting are left to the handover, which is why the conversion has a wait of its
  // own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "Explorer's thread is not kept waiting for the window";
  EXPECT_EQ(invocation.entered, S_OK);
  EXPECT_EQ(invocation.entered_effect, DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(invocation.dropped, S_OK);
  EXPECT_EQ(invocation.dropped_effect, DWORD{DROPEFFECT_COPY});
  ExpectConvertedInOneWindow(reliefs);
}

TEST_F(ConvertVerbTest, ASelectedFolderIsConvertedAsATree) {
  const std::vector<Relief> reliefs = LibraryAndLooseRelief();
  DataObject data;
  data.PutFiles(LibraryAndLooseSelection());

  const Invocation invocation = Invoke(verb_, &data);
  EXPECT_EQ(invocation.dropped, S_OK);
  ExpectConvertedInOneWindow(reliefs);
  // Checked only after the conversion has finished; earlier, a missing file would prove nothing.
  EXPECT_FALSE(test::Exists(folder_ / "library/notes.bmp")) << "not a relief: left alone";
}

TEST_F(ConvertVerbTest, ASelectionGoesToTheWindowAlreadyRunning) {
  // Started as from the Start menu, before anything is selected.
  std::wstring line = L"\"" + WindowProgram() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(CreateProcessW(WindowProgram().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &running));
  CloseHandle(running.hThread);
  // The main window must be up before the selection is dropped, or the test would not show which
  // process was there first.
  ASSERT_TRUE(WaitFor([] { return WindowsOfOmbrix() == kOneWindow; }, 60));

  const std::vector<Relief> reliefs = LibraryAndLooseRelief();
  DataObject data;
  data.PutFiles(LibraryAndLooseSelection());
  EXPECT_EQ(Invoke(verb_, &data).dropped, S_OK);
  ExpectConvertedInOneWindow(reliefs);
  // A wait of zero only asks whether the process is still running. Together with the single window
  // seen above, it shows that no second process replaced it.
  EXPECT_EQ(WaitForSingleObject(running.hProcess, 0), DWORD{WAIT_TIMEOUT})
      << "the window that ran took them";
  // The handle was kept for that question alone; TearDown closes the window itself.
  CloseHandle(running.hProcess);
}

TEST_F(ConvertVerbTest, ASelectionNamedByShellItemsOnlyIsConvertedToo) {
  // The files are written first because PutItems needs them on disk to get their ID lists.
  const std::vector<Relief> reliefs = LibraryAndLooseRelief();
  DataObject data;
  // No CF_HDROP is offered, so the verb has to work the paths out from the shell's items.
  data.PutItems(LibraryAndLooseSelection());

  const Invocation invocation = Invoke(verb_, &data);
  EXPECT_EQ(invocation.entered_effect, DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(invocation.dropped, S_OK);
  EXPECT_EQ(invocation.dropped_effect, DWORD{DROPEFFECT_COPY});
  ExpectConvertedInOneWindow(reliefs);
}

TEST_F(ConvertVerbTest, ADataObjectWithoutFilesIsRefusedAndStartsNothing) {
  struct Case {
    const char* name;
    // DragEnter goes by the formats on offer and Drop reads the contents. A malformed file list is
    // therefore welcomed with COPY on entry and comes to NONE only when dropped.
    bool offers_file_list;
    std::function<void(DataObject&)> fill;
  };
  const std::vector<Case> cases = {
      {"only text", false,
       [](DataObject& data) {
         data.Put(CF_UNICODETEXT, Bytes{'a', 0, 0, 0});
       }},
      {"an empty file list", true, [](DataObject& data) { data.PutFiles({}); }},
      {"a file list too short for its header", true,
       [](DataObject& data) {
         data.Put(CF_HDROP, Bytes{1, 2});
       }},
      {"a file list whose names start past its end", true,
       [](DataObject& data) {
         // The list is a header and nothing more. Setting the low byte of pFiles to 0xFF puts the
         // names at offset 255, well past its 20 bytes.
         Bytes list(sizeof(DROPFILES));
         list[0] = 0xFF;  // pFiles
         data.Put(CF_HDROP, list);
       }},
      {"a file list whose only name is cut short", true,
       [](DataObject& data) {
         DROPFILES header{};
         header.pFiles = sizeof header;
         header.fWide = TRUE;
         Bytes list(sizeof header);
         std::memcpy(list.data(), &header, sizeof header);
         // Each ASCII character is written as UTF-16, low byte first. Neither the name's zero nor
         // the closing one follows, so a reader that looks for them would run off the end.
         for (const char c : std::string("C:\\cut.rlf")) list.insert(list.end(), {Byte(c), 0});
         data.Put(CF_HDROP, list);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataObject data;
    c.fill(data);
    const Invocation invocation = Invoke(verb_, &data);
    EXPECT_EQ(invocation.entered, S_OK);
    EXPECT_EQ(invocation.entered_effect,
              static_cast<DWORD>(c.offers_file_list ? DROPEFFECT_COPY : DROPEFFECT_NONE));
    // A selection with nothing usable in it is not an error for the caller: Drop succeeds and
    // reports through the effect that nothing was done.
    EXPECT_EQ(invocation.dropped, S_OK);
    EXPECT_EQ(invocation.dropped_effect, DWORD{DROPEFFECT_NONE});
  }
  // Starts as COPY so that the check below proves Drop cleared it even while returning an error.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(verb_->Drop(nullptr, 0, POINTL{}, &effect), E_INVALIDARG);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});

  // A handover holds the DLL from its start until the window has taken the selection or the
  // box telling it did not is closed: with none holding it, none started, and none ended with
  // a window or a box.
  verb_->Release();
  // Keeps TearDown from releasing the verb a second time.
  verb_ = nullptr;
  EXPECT_EQ(dll_.CanUnloadNow(), S_OK) << "no handover started";
  EXPECT_TRUE(WindowsOfOmbrix().empty()) << "no window started";
  EXPECT_EQ(OwnMessageBox(), nullptr) << "nothing to tell";
}

}  // namespace
}  // namespace ombrix
