/*
 * Keeps the run-time class records: static registrations enter each class in one locked table,
 * FromName searches it by name, and CreateObject calls the factory found there. Kinship tests need
 * no table, as they follow the base pointers from record to record.
 */
#include "port/afx/object.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "port/core/port_log.h"

namespace port {
namespace afx {

namespace {

struct class_table {
    std::mutex lock;
    std::vector<CRuntimeClass*> classes;
};

class_table& table() {
    // Created on first use, so registrations work whichever source file's statics run first, and
    // never deleted, so lookups still work during exit.
    static class_table* t = new class_table;  // used from static start-up to the end
    return *t;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
static const runtime_class_registration afx_registration_CObject(&CObject::classCObject);

runtime_class_registration::runtime_class_registration(CRuntimeClass* cls) {
    std::lock_guard<std::mutex> hold(table().lock);
    // Only the pointer is stored, so the record must live as long as the program; the IMPLEMENT_
    // macros use static members.
    table().classes.push_back(cls);
}

CObject* CRuntimeClass::CreateObject() const {
    static const char name[] = "CRuntimeClass::CreateObject";
    if (!m_pfnCreateObject) {
        log_line(log_level::error, name, "class %s is not made by name", m_lpszClassName);
        return nullptr;
    }
    return m_pfnCreateObject();
}

win::BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Records are compared by address, and a class counts as derived from itself. From CMenu the
    // walk visits CMenu, then CObject, then ends at the null base.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return win::TRUE;
    return win::FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* class_name) {
    static const char name[] = "CRuntimeClass::FromName";
    if (!class_name) return nullptr;
    std::lock_guard<std::mutex> hold(table().lock);
    for (CRuntimeClass* c : table().classes)
        if (std::strcmp(c->m_lpszClassName, class_name) == 0) return c;
    log_line(log_level::error, name, "no class named \"%s\"", class_name);
    return nullptr;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// The virtual GetRuntimeClass makes the test start at the object's actual class, not the
// pointer's.
win::BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

}  // namespace afx
}  // namespace port
