// CObject and the run-time classes: a class declared with DECLARE_DYNCREATE
// and IMPLEMENT_DYNCREATE can be made from its name
// (CRuntimeClass::FromName("C_rond")->CreateObject()).
#pragma once
#include "port/core/win_types.h"

namespace port {
namespace afx {

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    win::UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();  // null: not made by name
    CRuntimeClass* m_pBaseClass;

    // A new object; null (logged) for a class made without DYNCREATE.
    CObject* CreateObject() const;
    win::BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // The registered class of that name (matched exactly); null when none.
    static CRuntimeClass* FromName(const char* name);
};

// Enters a run-time class in the table FromName reads (at static start-up).
struct runtime_class_registration {
    explicit runtime_class_registration(CRuntimeClass* cls);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    win::BOOL IsKindOf(const CRuntimeClass* cls) const;
    static CRuntimeClass classCObject;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

}  // namespace afx
}  // namespace port

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                \
public:                                            \
    static port::afx::CRuntimeClass class##class_name; \
    port::afx::CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static port::afx::CObject* CreateObject();

#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, create)                                      \
    port::afx::CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                              0xFFFF, create, RUNTIME_CLASS(base_class_name)};  \
    port::afx::CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }        \
    static const port::afx::runtime_class_registration afx_registration_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                          \
    port::afx::CObject* class_name::CreateObject() { return new class_name; }     \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)
