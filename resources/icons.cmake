# Writes OUTPUT, a C++ source that holds the program's icon pictures, the PNG files PICTURES
# (icons/icon<id>_<size>.png, or icon<id>_mono<size>.png for a monochrome one): every picture in
# the dialogs' icon table (programIconPictures), and the pictures of icon MENU in the menu
# entry's (programIcons), both declared in programicon.h.
set(pictures "")
set(menu "")
set(body "")
foreach(file ${PICTURES})
  get_filename_component(name "${file}" NAME_WE)
  if(NOT name MATCHES "^icon([0-9]+)_(mono)?([0-9]+)$")
    message(FATAL_ERROR "${file}: not icon<id>_<size>.png or icon<id>_mono<size>.png")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(size ${CMAKE_MATCH_3})
  if(CMAKE_MATCH_2)
    set(mono true)
  else()
    set(mono false)
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
  string(APPEND pictures "    {${id}, ${size}, ${name}, ${length}, ${mono}},\n")
  if(id EQUAL MENU AND NOT CMAKE_MATCH_2)
    string(APPEND menu "    {${size}, ${name}, ${length}},\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Generated from resources/icons by resources/icons.cmake.\n"
  "#include \"programicon.h\"\n\n#include <iterator>\n\nnamespace {\n${body}} // namespace\n\n"
  "extern const PmIconPicture programIconPictures[] = {\n${pictures}};\n"
  "extern const size_t programIconPictureCount = std::size(programIconPictures);\n"
  "extern const MenuIcon programIcons[] = {\n${menu}};\n"
  "extern const size_t programIconCount = std::size(programIcons);\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
