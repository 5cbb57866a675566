# Writes INPUT into OUTPUT as a C++ string constant named SYMBOL.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "#pragma once\n// Generated from ${INPUT}; edit that file.\n#include <string_view>\n"
  "namespace korvel {\ninline constexpr char ${SYMBOL}Data[] = {\n    ${bytes}'\\0'};\n"
  "inline constexpr std::string_view ${SYMBOL}{${SYMBOL}Data, sizeof ${SYMBOL}Data - 1};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
