# Fails when compiled code holds the JSON library's own reader: every JSON text, the server's
# and the user's, is read by the program's one reader (src/api/json_parse.hpp), which bounds
# its depth, repairs its bytes and words its errors. The check reads the symbols of what was
# built, not the sources, so no spelling passes it: a parse or accept call however written,
# `>>` into a value, the `_json` literal, a pointer to the parse function, the SAX entry or
# the binary formats all leave an instance of the library's parser, lexer or binary reader.
# Run as a test or a build step:
#   cmake -DNM=<nm> -DFILES=<archive, object or program>[;...] -DWORK=<scratch folder> -P json_reads.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT NM OR NOT FILES OR NOT WORK)
  message(FATAL_ERROR "json_reads.cmake needs NM, FILES and WORK")
endif()

# The library's reading machinery and its entry points, as nm -C shows them. At -O2 one part
# may be inlined into another, never all of it: the entry, the parser and the lexer together.
set(reader "nlohmann::[^ ]*detail::(parser|lexer|binary_reader|json_sax_dom_parser|json_sax_dom_callback_parser|json_sax_acceptor)<")
set(entry "nlohmann::[^ ]*basic_json<.*>::(parse|accept|sax_parse|from_cbor|from_msgpack|from_bson|from_ubjson|from_bjdata)<")

include(${CMAKE_CURRENT_LIST_DIR}/symbol_search.cmake)
set(bad "")
zelk_symbols_matching(bad -C "${reader}|${entry}")
zelk_fail_on_symbols("${bad}" "symbols of the JSON library's parser"
  "read JSON with api::parseJSON and its kin; the user's with cmd::userJSON" "see src/api/json_parse.hpp")
