# Documentation, man pages and the Debian package (cpack -G DEB, driven by scripts/package).
set(QUENLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quenlo)
set(QUENLO_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(QUENLO_PACKAGE_MAINTAINER "Quenlo developers <quenlo@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

find_program(GZIP gzip REQUIRED)
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(man_default ON)
else()
  set(man_default OFF)
endif()
option(QUENLO_MAN_PAGES "Build and install the man pages (needs help2man)" ${man_default})
if(QUENLO_MAN_PAGES AND NOT HELP2MAN)
  message(FATAL_ERROR "QUENLO_MAN_PAGES needs help2man (scripts/install-deps installs it)")
endif()

set(doc_dir ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_dir})

# Debian wants man pages and changelogs compressed, without a name or time stamp in the header.
function(quenlo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND ${GZIP} -9nf ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

string(TIMESTAMP QUENLO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${doc_dir}/changelog @ONLY)
quenlo_gzip(${doc_dir}/changelog ${doc_dir}/changelog.gz)
set(docs ${doc_dir}/changelog.gz)
install(FILES README.md packaging/copyright ${doc_dir}/changelog.gz DESTINATION ${QUENLO_DOC_DIR})
# The reference pages and their pictures go beside the README, uncompressed, so that its links
# (docs/install.md, docs/window.png) lead to them in the installed folder too.
file(GLOB reference_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md
  ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${reference_pages} DESTINATION ${QUENLO_DOC_DIR}/docs)

if(QUENLO_MAN_PAGES)
  # The man page is made from --help, so it always lists the options the program has.
  add_custom_command(OUTPUT ${doc_dir}/quenlo-convert.1
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr
      --name "convert a text export of RUSMARC records into a MySQL script"
      --include ${PROJECT_SOURCE_DIR}/packaging/quenlo-convert.h2m
      --output ${doc_dir}/quenlo-convert.1 $<TARGET_FILE:quenlo-convert>
    DEPENDS quenlo-convert ${PROJECT_SOURCE_DIR}/packaging/quenlo-convert.h2m
    VERBATIM)
  quenlo_gzip(${doc_dir}/quenlo-convert.1 ${doc_dir}/quenlo-convert.1.gz)
  set(man_pages ${doc_dir}/quenlo-convert.1.gz)
  if(QUENLO_BUILD_UI)
    quenlo_gzip(${PROJECT_SOURCE_DIR}/packaging/quenlo.1 ${doc_dir}/quenlo.1.gz)
    list(APPEND man_pages ${doc_dir}/quenlo.1.gz)
  endif()
  if(TARGET quenlo-load)
    quenlo_gzip(${PROJECT_SOURCE_DIR}/packaging/quenlo-load.1 ${doc_dir}/quenlo-load.1.gz)
    list(APPEND man_pages ${doc_dir}/quenlo-load.1.gz)
  endif()
  list(APPEND docs ${man_pages})
  install(FILES ${man_pages} DESTINATION ${QUENLO_MAN1_DIR})
endif()
add_custom_target(quenlo-docs ALL DEPENDS ${docs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUENLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of RUSMARC exports into MySQL scripts")
set(CPACK_PACKAGE_DESCRIPTION
    "Quenlo turns a text export of RUSMARC bibliographic records, which already\n"
    "carries every field as a SQL column assignment, into a MySQL script that\n"
    "inserts one table row per record. It escapes the quoted values, checks that\n"
    "every line is one plain assignment and never writes half a script.\n"
    "\n"
    "The package holds the desktop window with a Russian interface (quenlo),\n"
    "the window that checks an export and loads it into a server (quenlo-load)\n"
    "and the command-line converter for batch work (quenlo-convert).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt libraries come from shlibdeps; the translations of Qt's own dialogs are no library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
