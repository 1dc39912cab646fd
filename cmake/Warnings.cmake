# Warnings for the project's own targets, linked PRIVATE so they never leak to users.
add_library(quenlo_warnings INTERFACE)
target_compile_options(quenlo_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow            # a local hiding a member is a classic source of wrong results
  -Wconversion        # byte and size arithmetic: narrowing must be written out
  -Wsign-conversion
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3 (GCC bug 105329).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${QUENLO_WERROR}>:-Werror>)
