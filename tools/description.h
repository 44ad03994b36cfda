// The product description that `zefpack package --product FILE` reads: a TOML file naming the
// product, its program, default destination, version and credits lines, the welcome and
// completion texts in German and English, the icon (a PNG, relative to the description's folder),
// the menu entry's categories, whether the start-up box opens ticked and whether the program runs
// in a terminal (docs/publishing.md). Every text is checked as the installer will show it: in the
// code pages of the window layer and within the width of its control; the destination as the
// installer takes a path, the categories against the Desktop Menu's registry.
#pragma once

#include "product.h"

#include <string>

namespace zefpack {

// The product that the description at `path` describes, its icon scaled to the sizes the
// installer shows it in. Throws DescriptionError with a message that names the file, the field
// and what is wrong; what is only doubtful (no main menu category, a drive that the default drive
// table lacks) is a warning on standard error.
Product readDescription(const std::string &path);

struct DescriptionError {
    std::string message;
};

} // namespace zefpack
