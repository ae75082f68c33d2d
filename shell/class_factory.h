#pragma once

// The class object COM asks the DLL for: makes one kind of object through `create`.

#include <unknwn.h>
#include <windows.h>

class ClassFactory final : public IClassFactory {
 public:
  using CreateFunction = HRESULT (*)(REFIID riid, void** object);

  // A factory for `create`'s objects, answering `riid` through QueryInterface.
  static HRESULT Create(CreateFunction create, REFIID riid, void** object);

  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;
  IFACEMETHODIMP_(ULONG) AddRef() override;
  IFACEMETHODIMP_(ULONG) Release() override;

  // IClassFactory
  IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  IFACEMETHODIMP LockServer(BOOL lock) override;

 private:
  explicit ClassFactory(CreateFunction create);
  ~ClassFactory();

  LONG references_ = 1;
  CreateFunction create_;
};
