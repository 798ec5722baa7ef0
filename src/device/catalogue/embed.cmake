# Writes the built-in device catalogue as a C++ source: INPUT (the XML text)
# to OUTPUT, as the body of builtinCatalogueTemplate().
file(READ "${INPUT}" text)
string(FIND "${text}" ")catalogue\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the catalogue text holds the literal's end marker")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from catalogue/Devices.xml; do not edit.\n"
  "#include \"device/DeviceCatalogue.h\"\n"
  "namespace Tessarine::detail {\n"
  "const char* builtinCatalogueTemplate() {\n"
  "  return R\"catalogue(${text})catalogue\";\n"
  "}\n"
  "}  // namespace Tessarine::detail\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
