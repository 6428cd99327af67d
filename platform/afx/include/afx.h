// Base of the class library: CObject, run-time class information, TRACE, ASSERT.
#pragma once

#include "afxstr.h"
#include "wintypes.h"

// Describes one class for run-time checks. m_pBaseClass points to the base class's record, which
// IMPLEMENT_DYNAMIC fills in from RUNTIME_CLASS of the base.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  const CRuntimeClass* m_pBaseClass;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* runtime_class) const;
  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
};

// Yields a pointer to the class's static record, casting away const because GetRuntimeClass
// returns a non-const pointer.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))
#define DECLARE_DYNAMIC(class_name)                   \
 public:                                              \
  static const CRuntimeClass class##class_name;       \
  CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                        \
  const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF, \
                                                       RUNTIME_CLASS(base_class_name)};       \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
// DYNCREATE adds nothing here: it expands to DYNAMIC, and the record has no creation function.
#define DECLARE_DYNCREATE(class_name) DECLARE_DYNAMIC(class_name)
#define IMPLEMENT_DYNCREATE(class_name, base_class_name) IMPLEMENT_DYNAMIC(class_name, base_class_name)

// TRACE writes to the platform's debug channel with the platform's format rules.
void AfxTrace(LPCWSTR format, ...);
#define TRACE(...) AfxTrace(__VA_ARGS__)
#define TRACE0(f) AfxTrace(f)
#define TRACE1(f, a) AfxTrace(f, a)
#define TRACE2(f, a, b) AfxTrace(f, a, b)
#define TRACE3(f, a, b, c) AfxTrace(f, a, b, c)

// ASSERT reports a failed condition on the debug channel and stops a debug build.
void AfxAssertFailedLine(LPCSTR file, int line);
#ifdef NDEBUG
// In release builds ASSERT drops its expression without evaluating it, while VERIFY still
// evaluates it, so an expression with side effects belongs in VERIFY.
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#else
#define ASSERT(f) ((f) ? (void)0 : AfxAssertFailedLine(__FILE__, __LINE__))
#define VERIFY(f) ASSERT(f)
#endif
// Only checks that the pointer is not null.
#define ASSERT_VALID(p) ASSERT((p) != nullptr)
