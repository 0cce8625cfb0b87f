// The IUnknown part of the imaging component's objects, the same on both builds: a reference
// count that deletes the object at zero, and QueryInterface for IUnknown and the object's own
// interface.
#pragma once

#include "zplatform.h"

// {00000000-0000-0000-C000-000000000046}
extern const IID kIidUnknown;

template <typename Interface> class ComObject : public Interface {
  public:
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!(iid == kIidUnknown) && !(m_ownIid && iid == *m_ownIid)) return E_NOINTERFACE;
        this->AddRef();
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

  protected:
    // `ownIid`: the interface's id when callers may ask for it by id (nullptr: IUnknown only).
    explicit ComObject(const IID* ownIid = nullptr) : m_ownIid(ownIid) {}

  private:
    const IID* m_ownIid;
    ULONG m_references = 1;
};
