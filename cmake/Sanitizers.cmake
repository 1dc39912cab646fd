# AddressSanitizer and UndefinedBehaviorSanitizer for every target when QUENLO_SANITIZE is on.
add_library(quenlo_sanitizers INTERFACE)
if(QUENLO_SANITIZE)
  set(_quenlo_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(quenlo_sanitizers INTERFACE ${_quenlo_san})
  target_link_options(quenlo_sanitizers INTERFACE ${_quenlo_san})
endif()
