# A source file's text made safe to split into a CMake list: the list's own separator and the
# brackets (which hold a list element together) stand aside as <semicolon>, <bracket> and
# </bracket>, so that a split on a chosen character gives one element a piece.
function(read_source_text file out)
  file(READ ${file} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<bracket>" text "${text}")
  string(REPLACE "]" "</bracket>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
