// The profile operations (the user profile) on an XDG system.
//
// The user profile is one file per user: $XDG_CONFIG_HOME/os2/os2.ini, or ~/.config/os2/os2.ini
// when XDG_CONFIG_HOME is unset or not absolute. It holds applications, each with keys, each key
// with a value of bytes; a profile string is stored as its text with the terminating zero. An
// entry of zero bytes is an entry, unlike a missing one. Every write rewrites the whole file into
// a temporary file beside it and renames that over the old one, so a crash leaves the old or the
// new profile, never a broken one. The directories are created with mode 0700, the file with 0600.
//
// The file is text: `["application"]` lines begin an application, `"key" = "value"` lines follow;
// in the quoted texts `\\`, `\"` and `\xHH` stand for a backslash, a quote and any byte.
#pragma once

#include "os2def.h"

using HINI = LHANDLE;
constexpr HINI HINI_PROFILE = 0;              // the user profile here (no system profile)
constexpr HINI HINI_USERPROFILE = HINI(-1);   // the user profile
constexpr HINI HINI_SYSTEMPROFILE = HINI(-2); // not provided: every call on it fails

// Copies the value of `key` of `app` into `buffer`, as much of it as fits: `*size` gives the
// buffer's size and returns the number of bytes copied. TRUE when the entry exists (*size 0 for
// an empty one); FALSE with *size 0 when it is missing. `app` and `key` must be given; a value
// cut to fit keeps no terminator of its own.
BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, ULONG *size);

// Stores `text` with its terminating zero as the value of `key`. A null `text` deletes the key,
// a null `key` the whole application. FALSE when the profile cannot be written.
BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text);

// Stores `size` bytes from `data` as the value of `key` (size 0: an empty entry). A null `data`
// deletes the key, a null `key` the whole application; when that was the last one, the profile's
// file goes, and its folders where they are left empty. FALSE when the profile cannot be
// written.
BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, const void *data, ULONG size);
