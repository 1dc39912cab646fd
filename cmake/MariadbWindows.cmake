# MariaDB Connector/C for the Windows build, as the imported target quenlo::mariadb: the static
# library scripts/build-windows-mariadb builds from Debian's source package. QUENLO_MARIADB_DIR is
# the install prefix that script prints; left empty, the build has no client library.
set(QUENLO_MARIADB_DIR "" CACHE PATH
  "Install prefix of MariaDB Connector/C built for Windows (scripts/build-windows-mariadb)")
if(QUENLO_MARIADB_DIR)
  set(_quenlo_mariadb_lib ${QUENLO_MARIADB_DIR}/lib/mariadb/libmariadbclient.a)
  set(_quenlo_mariadb_include ${QUENLO_MARIADB_DIR}/include/mariadb)
  if(NOT EXISTS ${_quenlo_mariadb_lib} OR NOT EXISTS ${_quenlo_mariadb_include}/mysql.h)
    message(FATAL_ERROR "QUENLO_MARIADB_DIR=${QUENLO_MARIADB_DIR} holds no lib/mariadb/"
      "libmariadbclient.a and include/mariadb/mysql.h: run scripts/build-windows-mariadb")
  endif()
  add_library(quenlo::mariadb STATIC IMPORTED GLOBAL)
  # Schannel, the Windows crypto the authentication plugins use, sockets and the registry.
  set_target_properties(quenlo::mariadb PROPERTIES
    IMPORTED_LOCATION ${_quenlo_mariadb_lib}
    INTERFACE_INCLUDE_DIRECTORIES ${_quenlo_mariadb_include}
    INTERFACE_LINK_LIBRARIES "secur32;crypt32;bcrypt;ws2_32;shlwapi;advapi32")
  message(STATUS "MariaDB Connector/C for Windows: ${QUENLO_MARIADB_DIR}")
endif()
