#pragma once

// The class object COM asks the DLL for: makes one kind of object through `create`.

#include <unknwn.h>
#include <windows.h>

#include "shell/com_object.h"

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  using CreateFunction = HRESULT (*)(REFIID riid, void** object);

  // A factory for `create`'s objects, answering `riid` through QueryInterface.
  static HRESULT Create(CreateFunction create, REFIID riid, void** object);

  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;

  // IClassFactory
  IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  IFACEMETHODIMP LockServer(BOOL lock) override;

 private:
  friend ComObject;
  explicit ClassFactory(CreateFunction create) : create_(create) {}

  CreateFunction create_;
};
