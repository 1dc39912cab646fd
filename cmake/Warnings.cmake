# Warnings for the project's own targets, linked PRIVATE so they never leak to users.
add_library(quenlo_warnings INTERFACE)
target_compile_options(quenlo_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow            # a local hiding a member is a classic source of wrong results
  -Wconversion        # byte and size arithmetic: narrowing must be written out
  -Wsign-conversion
  -Wold-style-cast    # a C cast may drop const or reinterpret bytes without saying so
  -Wnon-virtual-dtor  # a class with virtual functions deleted through its base must say how
  -Wformat=2          # printf-style calls with a format that is not a literal
  -Wimplicit-fallthrough # a case falling into the next must be marked [[fallthrough]]
  -Woverloaded-virtual # a derived function hiding its base's overloads rather than overriding
  -Wcast-qual         # a cast that drops const or volatile
  # GCC only: an else-if repeating a condition, && and || whose sides are the same or cannot both hold.
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3 (GCC bug 105329).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${QUENLO_WERROR}>:-Werror>)
