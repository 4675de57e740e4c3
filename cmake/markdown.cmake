# lr_markdown_fragment(<cmark-gfm> <file.md> <out var>): the Markdown file
# rendered as an HTML fragment (raw HTML in it is left out by cmark-gfm).
function(lr_markdown_fragment cmark markdown out)
  execute_process(COMMAND ${cmark} -e table --to html ${markdown}
                  OUTPUT_VARIABLE _fragment RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cmark-gfm failed on ${markdown}")
  endif()
  # Wide tables scroll inside their own box instead of widening the page.
  string(REPLACE "<table>" "<div class=\"table\"><table>" _fragment "${_fragment}")
  string(REPLACE "</table>" "</table></div>" _fragment "${_fragment}")
  set(${out} "${_fragment}" PARENT_SCOPE)
endfunction()
