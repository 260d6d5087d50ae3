# The Debian package of the programs, built by CPack: `cmake --workflow
# --preset package` leaves it in build/package; `cpack` does so in any build
# folder, a cross build's too.  It holds what `cmake --install` puts under
# the prefix /usr: the programs of cmake/programs.cmake in bin, xpplot's
# package in lib/python3/dist-packages, the manual pages in share/man/man1,
# and in share/doc/xprates the copyright file, the changelog and the
# example set (examples/).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xprates)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's Maintainer (and the changelog's signature): a name and an
# address, by default the project's maintainers' list, never a person.
set(XPRATES_MAINTAINER "xprates maintainers <xprates-maintainers@lists.example.org>"
  CACHE STRING "Maintainer of the Debian package, 'Name <address>'")
if(NOT XPRATES_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<> @]+@[^<> @]+>$")
  message(WARNING "XPRATES_MAINTAINER '${XPRATES_MAINTAINER}' is not of the form 'Name <address>' that Debian asks for")
endif()
set(CPACK_PACKAGE_CONTACT "${XPRATES_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rates and fragmentation function of the xp analysis")
set(CPACK_PACKAGE_DESCRIPTION "\
xprates turns the per-bin fits to simulated events and to data into rates
per unit xp, corrects them for the bias of each bin and lists the corrected
rates and fragmentation function with their errors.  systab prints the
table of the systematic errors.  xpplot draws the fragmentation function of
xprates reports and writes their numbers as CSV and as a HEPData record.
fitcheck says what xprates reads from each fit-result file.  xpmc fills
the same xp bins from generator events (HepMC3 or HepMC2 text) as YODA
histograms that merge exactly.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib, python3-yaml")
set(CPACK_STRIP_FILES ON)

# The package's /usr/bin/xpplot is the installed script, started by the
# interpreter this build chose for xpplot; the package needs Debian's.
if(NOT XPPLOT_LAUNCHER_PYTHON STREQUAL "/usr/bin/python3")
  message(WARNING "xpplot is installed to start ${XPPLOT_LAUNCHER_PYTHON}, which a Debian package cannot "
    "rely on: for a package, configure with -DXPPLOT_PYTHON=/usr/bin/python3 (the package preset does)")
endif()

# The architecture the programs are built for, not the host's (which is
# what CPack would ask dpkg for): a cross build makes a package for its
# target.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(processor MATCHES "^(ppc64le|ppc64el)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ppc64el)
  elseif(processor MATCHES "^(s390x|riscv64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})
  elseif(CMAKE_CROSSCOMPILING)
    message(WARNING "No Debian architecture known for the processor '${CMAKE_SYSTEM_PROCESSOR}': "
      "set CPACK_DEBIAN_PACKAGE_ARCHITECTURE for the package")
  endif()
endif()

# Programs linked dynamically depend on the packages of their libraries
# (dpkg-shlibdeps, from dpkg-dev).  It knows the host's libraries only.
if(NOT STATIC_PROGRAMS)
  if(CMAKE_CROSSCOMPILING)
    message(WARNING "A dynamic cross build: the package's Depends name no shared libraries")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

# Debian's maintainer scripts for a Python package: postinst byte-compiles
# xpplot's modules, prerm removes the bytecode.
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${PROJECT_BINARY_DIR}/debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The example set where Debian keeps a package's examples: the fit-result
# files xprates reads, its report of them (expected-output.txt) and the
# metadata of the HEPData record (hepdata-meta.yaml), so that the publishing
# example of man/xpplot.1 runs in a copy of that folder.
file(GLOB example_fits CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.dat)
install(FILES ${example_fits}
  ${PROJECT_SOURCE_DIR}/examples/expected-output.txt
  ${PROJECT_SOURCE_DIR}/examples/hepdata-meta.yaml
  ${PROJECT_SOURCE_DIR}/examples/publish.sh
  ${PROJECT_SOURCE_DIR}/examples/toy-events.hepmc3.gz
  DESTINATION share/doc/${CPACK_PACKAGE_NAME}/examples)

# The copyright file and the changelog Debian asks of every package; the
# changelog compressed as Debian keeps it (gzip -9n) when CMake configures,
# dated by SOURCE_DATE_EPOCH when that is set.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION share/doc/${CPACK_PACKAGE_NAME})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian/doc)
  execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/doc/changelog.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of the changelog failed (${status})")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/debian/doc/changelog.gz DESTINATION share/doc/${CPACK_PACKAGE_NAME})
endif()

# The programs without their .comment section, which only names the
# compilers that built them and their C library (lintian asks for it to go);
# what they print is not touched.  After the install rule of the programs,
# and after its strip where CPack strips.
if(CMAKE_OBJCOPY)
  install(CODE "
    foreach(program ${COMPILED_PROGRAMS})
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${path}\" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_OBJCOPY} --remove-section=.comment \${path} failed (\${status})\")
      endif()
    endforeach()
  ")
else()
  message(WARNING "No objcopy found: the installed programs keep their .comment section")
endif()

# The programs are static on purpose (start-up time): lintian is told so.
if(STATIC_PROGRAMS)
  set(overrides "")
  foreach(program IN LISTS COMPILED_PROGRAMS)
    string(APPEND overrides "${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/${program}]\n")
  endforeach()
  # xpmc reads gzip-compressed events through zlib, linked in with the rest.
  if(xpmc IN_LIST COMPILED_PROGRAMS)
    string(APPEND overrides "${CPACK_PACKAGE_NAME}: embedded-library zlib [usr/bin/xpmc]\n")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/lintian-overrides CONTENT "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/debian/lintian-overrides DESTINATION share/lintian/overrides
    RENAME ${CPACK_PACKAGE_NAME})
endif()

include(CPack)
