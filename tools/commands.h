// The commands of `zefpack`. Each takes the arguments after the command word and returns the
// process exit status.
#pragma once

#include "listing.h"

#include <string>

namespace zefpack {

int cmdExtract(int argc, char **argv); // x ARCHIVE|PACKAGE [DIR]
int cmdAdd(int argc, char **argv);     // a [-m0..-m4] [-t] ARCHIVE FILE...
int cmdList(int argc, char **argv);    // l ARCHIVE|PACKAGE
int cmdTest(int argc, char **argv);    // t ARCHIVE|PACKAGE
int cmdPackage(int argc, char **argv); // package -o PACKAGE --installer EXE [-m N] FILE...
int cmdInstall(int argc, char **argv); // install PACKAGE DEST [--lang de|en]

} // namespace zefpack
