/*
 * Turns a plain creation function into a COM class object: CreateInstance forwards to it, and the
 * caller owns the reference returned.
 */
#include "shell/class_factory.h"

#include <shlwapi.h>

#include <new>

#include "shell/module.h"

HRESULT ClassFactory::Create(CreateFunction create, REFIID riid, void** object) {
  return HandOut(new (std::nothrow) ClassFactory(create), riid, object);
}

IFACEMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** object) {
  static const QITAB kInterfaces[] = {
      QITABENT(ClassFactory, IClassFactory),
      {nullptr, 0},
  };
  return QISearch(this, kInterfaces, riid, object);
}

IFACEMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return create_(riid, object);
}

IFACEMETHODIMP ClassFactory::LockServer(BOOL lock) {
  // Locks share the count that living objects raise, so each TRUE needs its own FALSE before
  // DllCanUnloadNow answers S_OK.
  if (lock)
    AddModuleReference();
  else
    ReleaseModuleReference();
  return S_OK;
}
