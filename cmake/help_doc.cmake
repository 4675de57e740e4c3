# cmake -DCMARK=<cmark-gfm> -DMARKDOWN=<file.md> -DOUT=<file> -P help_doc.cmake
# The page's help document: the local interface's documentation, the same
# text the interface serves, as an HTML fragment behind the help marker.
include(${CMAKE_CURRENT_LIST_DIR}/markdown.cmake)
lr_markdown_fragment(${CMARK} ${MARKDOWN} _fragment)
file(WRITE ${OUT} "<!--lorva-help-->\n${_fragment}")
