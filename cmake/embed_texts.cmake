# cmake -DOUT=<file.cpp> -DHEADER=<include> -DNAMES=<fn,...> -DFILES=<path,...> -P embed_texts.cmake
# Writes a C++ source in which each function NAMES[i]() answers the bytes of
# FILES[i] as a std::string_view. With CMARK, PAGE_MARKDOWN and PAGE_TEMPLATE
# set, the file PAGE_OUT is made first: the template with its "@CONTENT@"
# replaced by the Markdown rendered as HTML.
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" FILES "${FILES}")
if(DEFINED PAGE_TEMPLATE)
  include(${CMAKE_CURRENT_LIST_DIR}/markdown.cmake)
  file(READ ${PAGE_TEMPLATE} _page)
  lr_markdown_fragment(${CMARK} ${PAGE_MARKDOWN} _fragment)
  string(REPLACE "@CONTENT@" "${_fragment}" _page "${_page}")
  file(WRITE ${PAGE_OUT} "${_page}")
endif()

set(_src "// Generated at build time; do not edit.\n#include \"${HEADER}\"\n\nnamespace lr {\n")
list(LENGTH NAMES _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE ${_last})
  list(GET NAMES ${i} _name)
  list(GET FILES ${i} _file)
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _bytes "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _esc "${_hex}")
  # Lines of 32 bytes keep the generated source readable for the compiler's messages.
  string(REGEX REPLACE "(\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..)" "\\1\"\n\"" _esc "${_esc}")
  string(APPEND _src "\nstd::string_view ${_name}() {\n  static const char data[] =\n\"${_esc}\";\n  return {data, ${_bytes}};\n}\n")
endforeach()
string(APPEND _src "\n}  // namespace lr\n")

set(_old "")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _src)
  file(WRITE ${OUT} "${_src}")
endif()
