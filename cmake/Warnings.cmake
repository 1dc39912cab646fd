# Warnings for the project's own targets, linked PRIVATE so they never leak to users.
add_library(quenlo_warnings INTERFACE)
target_compile_options(quenlo_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow            # a local hiding a member is a classic source of wrong results
  -Wconversion        # byte and size arithmetic: narrowing must be written out
  -Wsign-conversion
  $<$<BOOL:${QUENLO_WERROR}>:-Werror>)
