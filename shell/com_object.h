#pragma once

// What every COM object of this DLL shares: its count of references, the hold on the DLL it keeps
// while it lives (DllCanUnloadNow answers from it), and how a new one is handed out. Each object
// answers QueryInterface itself, from its own table of interfaces.

#include <windows.h>

#include <new>

#include "shell/module.h"

// Hands out `created` (made with one reference; nullptr when memory ran out) as `riid`, and lets
// go of the reference it was made with: a request for an interface it lacks destroys it.
template <class Object>
HRESULT HandOut(Object* created, REFIID riid, void** object) {
  if (!created) return E_OUTOFMEMORY;
  const HRESULT result = created->QueryInterface(riid, object);
  created->Release();
  return result;
}

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // A new object made by Derived's default constructor, answering `riid`; or E_OUTOFMEMORY.
  static HRESULT Create(REFIID riid, void** object) {
    return HandOut(new (std::nothrow) Derived(), riid, object);
  }

  // IUnknown, for every interface at once.
  IFACEMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  IFACEMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(left);
  }

 protected:
  ComObject() { AddModuleReference(); }
  ~ComObject() { ReleaseModuleReference(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  LONG references_ = 1;
};
