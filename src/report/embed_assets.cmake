# Writes asset files into a C++ source as byte arrays, one accessor per asset returning an
# Asset (report/asset.h) that holds the file's exact bytes. A name given more than once makes
# one asset of its files, one after the other in the order given (a page's own rules followed
# by a sheet two pages share).
#
#   cmake -DASSETS="name=path;name=path" -DNAMESPACE=ns -DHEADER=dir/header.h
#         -DOUTPUT=file.cpp -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

set(names "")
foreach(entry IN LISTS ASSETS)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  if(NOT name IN_LIST names)
    list(APPEND names ${name})
    set(hex_${name} "")
  endif()
  string(APPEND hex_${name} "${hex}")
endforeach()

set(body "// Generated from the asset files by embed_assets.cmake; do not edit.\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(accessors "")
foreach(name IN LISTS names)
  set(hex "${hex_${name}}")
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # One source line per line of the asset keeps the generated file readable.
  string(REPLACE "'\\x0a'," "'\\x0a',\n    " bytes "${bytes}")
  string(APPEND body "constexpr char k_${name}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND accessors
    "Asset ${name}() { return Asset(k_${name}); }  // ${size} bytes\n")
endforeach()
string(APPEND body "}  // namespace\n\n${accessors}\n}  // namespace ${NAMESPACE}\n")

# Leave an unchanged output untouched so that nothing rebuilds needlessly.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
