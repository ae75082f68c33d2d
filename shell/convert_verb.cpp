#include "shell/convert_verb.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "session/window_handover_win32.h"
#include "shell/module.h"

namespace {

// A storage medium handed out by GetData, given back on every path.
class Medium {
 public:
  Medium() = default;
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
  ~Medium() {
    if (medium_.tymed != TYMED_NULL) ReleaseStgMedium(&medium_);
  }
  STGMEDIUM* get() { return &medium_; }
  const STGMEDIUM* operator->() const { return &medium_; }

 private:
  STGMEDIUM medium_{};
};

FORMATETC FileListFormat() {
  return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

FORMATETC ItemListFormat() {
  return {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST)), nullptr,
          DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Whether `data` offers the selection in one of the two forms read below.
bool OffersItems(IDataObject* data) {
  FORMATETC files = FileListFormat(), items = ItemListFormat();
  return data->QueryGetData(&files) == S_OK || data->QueryGetData(&items) == S_OK;
}

// Global memory locked for reading while the object lives.
class LockedMemory {
 public:
  explicit LockedMemory(HGLOBAL memory)
      : memory_(memory), bytes_(static_cast<const char*>(GlobalLock(memory))) {}
  ~LockedMemory() {
    if (bytes_) GlobalUnlock(memory_);
  }
  LockedMemory(const LockedMemory&) = delete;
  LockedMemory& operator=(const LockedMemory&) = delete;
  const char* bytes() const { return bytes_; }
  std::size_t size() const { return bytes_ ? GlobalSize(memory_) : 0; }

 private:
  HGLOBAL memory_;
  const char* bytes_;
};

// The names of a file list: each ended by a zero, the list by an empty name. Read within the
// memory's bounds only, whatever its header claims: a list cut short gives the names that are
// whole.
template <class Character>
void ReadNames(const char* begin, const char* end, std::vector<std::wstring>& paths) {
  const std::size_t count = static_cast<std::size_t>(end - begin) / sizeof(Character);
  std::basic_string<Character> names(count, Character{});
  std::memcpy(names.data(), begin, count * sizeof(Character));
  std::size_t start = 0;
  for (std::size_t zero; (zero = names.find(Character{}, start)) != names.npos; start = zero + 1) {
    if (zero == start) break;
    if constexpr (sizeof(Character) == sizeof(wchar_t)) {
      paths.emplace_back(names, start, zero - start);
    } else {
      const int length = static_cast<int>(zero - start);
      const int wide = MultiByteToWideChar(CP_ACP, 0, names.data() + start, length, nullptr, 0);
      std::wstring path(static_cast<std::size_t>(wide), L'\0');
      MultiByteToWideChar(CP_ACP, 0, names.data() + start, length, path.data(), wide);
      if (wide > 0) paths.push_back(std::move(path));
    }
  }
}

// The names in Explorer's file list (CF_HDROP); false when the data object has none.
bool ReadFileList(IDataObject* data, std::vector<std::wstring>& paths) {
  FORMATETC format = FileListFormat();
  Medium medium;
  if (FAILED(data->GetData(&format, medium.get())) || medium->tymed != TYMED_HGLOBAL ||
      !medium->hGlobal)
    return false;
  const LockedMemory list(medium->hGlobal);
  DROPFILES header{};
  if (list.size() < sizeof header) return true;
  std::memcpy(&header, list.bytes(), sizeof header);
  if (header.pFiles < sizeof header || header.pFiles > list.size()) return true;
  const char* names = list.bytes() + header.pFiles;
  const char* end = list.bytes() + list.size();
  if (header.fWide)
    ReadNames<wchar_t>(names, end, paths);
  else
    ReadNames<char>(names, end, paths);
  return true;
}

struct ReleaseInterface {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using Owned = std::unique_ptr<Interface, ReleaseInterface>;

struct FreeTaskMemory {
  void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

// The paths of the shell items in `data`: what a selection without a file list still names on
// disk. Items with no path (a printer, a control panel) are left out.
void ReadItemList(IDataObject* data, std::vector<std::wstring>& paths) {
  IShellItemArray* array = nullptr;
  if (FAILED(SHCreateShellItemArrayFromDataObject(data, IID_PPV_ARGS(&array)))) return;
  const Owned<IShellItemArray> items(array);
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return;
  for (DWORD index = 0; index < count; ++index) {
    IShellItem* found = nullptr;
    if (FAILED(items->GetItemAt(index, &found))) continue;
    const Owned<IShellItem> item(found);
    wchar_t* text = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &text))) continue;
    const std::unique_ptr<wchar_t, FreeTaskMemory> path(text);
    paths.emplace_back(path.get());
  }
}

// The file-system paths of the selection in `data`, in the order given: from the file list every
// file manager offers (CF_HDROP), or else from the shell's list of items.
std::vector<std::wstring> SelectedPaths(IDataObject* data) {
  std::vector<std::wstring> paths;
  if (!ReadFileList(data, paths)) ReadItemList(data, paths);
  return paths;
}

// One selection on its way to the window, and the hold it keeps on this DLL meanwhile.
struct Handover {
  std::vector<std::wstring> paths;
  std::wstring program;
  HMODULE module = nullptr;
};

// Hands the selection over; a selection the window did not take is not dropped silently: the
// user is told, so that nothing is taken for converted that was not.
void HandOver(const Handover& handover) noexcept {
  constexpr wchar_t kTitle[] = L"Ombrix";
  try {
    if (HandToSessionWindow(handover.paths, handover.program)) return;
    const std::wstring message =
        L"Ombrix's window did not take the " + std::to_wstring(handover.paths.size()) +
        (handover.paths.size() == 1 ? L" selected item" : L" selected items") +
        L": it could not be started or did not answer, so none of them was converted.\r\n\r\n"
        L"The window's program is " +
        handover.program +
        L".\r\n\r\nChoose the command again, or start Ombrix and drop the items on its window.";
    MessageBoxW(nullptr, message.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  } catch (...) {
    MessageBoxW(nullptr,
                L"Ombrix's window did not take the selected items: none of them was "
                L"converted.",
                kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
}

// The handover's own thread: it ends by letting go of the DLL it runs in, which only
// FreeLibraryAndExitThread may do without returning into unloaded code.
DWORD WINAPI HandOverThread(void* parameter) {
  std::unique_ptr<Handover> handover(static_cast<Handover*>(parameter));
  HandOver(*handover);
  const HMODULE module = handover->module;
  handover.reset();
  ReleaseModuleReference();
  FreeLibraryAndExitThread(module, 0);
}

// Starts the handover of `paths` beside Explorer's thread. Should no thread start, the handover
// runs here: a wait for Explorer rather than a selection lost.
void StartHandover(std::vector<std::wstring> paths) {
  // The session's window comes to the front by the leave the handover gives its process alone
  // (Explorer, where the user just chose the command, may give it); no other program gets it.
  auto handover = std::make_unique<Handover>();
  handover->paths = std::move(paths);
  handover->program = WindowProgramBeside(ModulePath());
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<const wchar_t*>(&HandOverThread), &handover->module)) {
    AddModuleReference();
    const HMODULE module = handover->module;
    const HANDLE thread = CreateThread(nullptr, 0, HandOverThread, handover.get(), 0, nullptr);
    if (thread) {
      handover.release();
      CloseHandle(thread);
      return;
    }
    ReleaseModuleReference();
    FreeLibrary(module);
  }
  HandOver(*handover);
}

}  // namespace

IFACEMETHODIMP ReliefConvertVerb::QueryInterface(REFIID riid, void** object) {
  static const QITAB kInterfaces[] = {
      QITABENT(ReliefConvertVerb, IDropTarget),
      {nullptr, 0},
  };
  return QISearch(this, kInterfaces, riid, object);
}

IFACEMETHODIMP ReliefConvertVerb::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  entered_effect_ = data && OffersItems(data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  *effect = entered_effect_;
  return S_OK;
}

IFACEMETHODIMP ReliefConvertVerb::DragOver(DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = entered_effect_;
  return S_OK;
}

IFACEMETHODIMP ReliefConvertVerb::DragLeave() {
  entered_effect_ = DROPEFFECT_NONE;
  return S_OK;
}

IFACEMETHODIMP ReliefConvertVerb::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  entered_effect_ = DROPEFFECT_NONE;
  *effect = DROPEFFECT_NONE;
  if (!data) return E_INVALIDARG;
  // Nothing may unwind into Explorer: the only thing here that can throw is running out of memory.
  try {
    std::vector<std::wstring> paths = SelectedPaths(data);
    if (paths.empty()) return S_OK;
    StartHandover(std::move(paths));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  *effect = DROPEFFECT_COPY;
  return S_OK;
}
