#include "shell/class_factory.h"

#include <shlwapi.h>

#include <new>

#include "shell/module.h"

HRESULT ClassFactory::Create(CreateFunction create, REFIID riid, void** object) {
  auto* factory = new (std::nothrow) ClassFactory(create);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(riid, object);
  factory->Release();
  return result;
}

ClassFactory::ClassFactory(CreateFunction create) : create_(create) {
  AddModuleReference();
}

ClassFactory::~ClassFactory() {
  ReleaseModuleReference();
}

IFACEMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** object) {
  static const QITAB kInterfaces[] = {
      QITABENT(ClassFactory, IClassFactory),
      {nullptr, 0},
  };
  return QISearch(this, kInterfaces, riid, object);
}

IFACEMETHODIMP_(ULONG) ClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

IFACEMETHODIMP_(ULONG) ClassFactory::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

IFACEMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return create_(riid, object);
}

IFACEMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock)
    AddModuleReference();
  else
    ReleaseModuleReference();
  return S_OK;
}
