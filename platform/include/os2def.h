// Basic types and handles shared by the operating-system layers (`doscalls.h`, `pmwin.h`).
//
// The engine and the dialog procedures are written against these names; the layers give them
// meaning on the host system.
#pragma once

#include <cstdint>

using ULONG = uint32_t;
using LONG = int32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using UCHAR = uint8_t;
using BYTE = uint8_t;
using BOOL = uint32_t;
using APIRET = ULONG;
using PSZ = char *;
using PCSZ = const char *;
using PVOID = void *;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Window-system handles are opaque numbers; 0 is no handle.
using LHANDLE = uintptr_t;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HWND = LHANDLE;
using HMODULE = LHANDLE;
using HPOINTER = LHANDLE;
constexpr LHANDLE NULLHANDLE = 0;
constexpr HWND HWND_DESKTOP = 1;

// Message parameters and results carry a 32-bit value (or a pointer).
using MPARAM = uintptr_t;
using MRESULT = uintptr_t;

inline MPARAM MPFROMSHORT(USHORT s) {
    return MPARAM(s);
}
inline MPARAM MPFROMLONG(ULONG l) {
    return MPARAM(l);
}
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) {
    return MPARAM(ULONG(lo) | (ULONG(hi) << 16));
}
inline USHORT SHORT1FROMMP(MPARAM mp) {
    return USHORT(mp & 0xFFFF);
}
inline USHORT SHORT2FROMMP(MPARAM mp) {
    return USHORT((mp >> 16) & 0xFFFF);
}
inline ULONG LONGFROMMR(MRESULT mr) {
    return ULONG(mr);
}
inline USHORT SHORT1FROMMR(MRESULT mr) {
    return USHORT(mr & 0xFFFF);
}
inline MRESULT MRFROMLONG(ULONG l) {
    return MRESULT(l);
}
