# Writes a C++ source that holds each picture file's bytes:
#   cmake -DOUTPUT=file.cc -DPICTURES="name=path;name=path" -P embed_pictures.cmake
# Each picture becomes `extern const unsigned char k<name>Png[]` with its
# size in `k<name>PngSize`, inside namespace manager::embedded.
set(text "// Generated from the PNG files under icons/ by embed_pictures.cmake.\n")
string(APPEND text "#include <cstddef>\n\nnamespace manager::embedded {\n")
foreach(entry ${PICTURES})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
  string(APPEND text "extern const unsigned char k${name}Png[] = {\n  ${bytes}\n};\n")
  string(APPEND text "extern const std::size_t k${name}PngSize = ${size};\n")
endforeach()
string(APPEND text "}  // namespace manager::embedded\n")
file(WRITE "${OUTPUT}" "${text}")
