// Result codes of the COM runtime and the media layer's shared facility helpers.
#pragma once

#include "wintypes.h"

// Only the sign bit decides, so S_FALSE (1) and any other non-negative code count as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define FACILITY_WIN32 7
#define FACILITY_ITF 4

// Packs the failure bit into bit 31, the facility into bits 16 to 26 and the code into the low 16
// bits; for example make_hresult(true, FACILITY_WIN32, 14) gives 0x8007000E, which is
// E_OUTOFMEMORY.
constexpr HRESULT make_hresult(bool failure, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((failure ? 0x80000000u : 0u) | ((facility & 0x7FFu) << 16) | (code & 0xFFFFu));
}

// Error 0 maps to S_OK rather than to a failure; any other error keeps only its low 16 bits, so 87
// (0x57) becomes 0x80070057, which is E_INVALIDARG.
constexpr HRESULT hresult_from_win32(DWORD error) {
  return error == 0 ? 0 : make_hresult(true, FACILITY_WIN32, error);
}
#define HRESULT_FROM_WIN32(x) hresult_from_win32(static_cast<DWORD>(x))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
