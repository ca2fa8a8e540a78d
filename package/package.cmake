# The Debian packages: `cmake --build build --target package` writes three
# packages into build/, from what `cmake --install` installs, under /usr:
#   quavora        the programs, their manual pages, completion, desktop entry
#   libmidiio1     the shared library libmidiio.so.1
#   libmidiio-dev  headers, static library, CMake package, pkg-config file,
#                  and the conversions as calls (quavora.h, libquavora.a,
#                  quavora.pc)
#   python3-quavora  the Python module quavora, in Debian's dist-packages
#                  (when the module is built: QUAVORA_PYTHON)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library goes to
# Debian's multiarch directory (/usr/lib/x86_64-linux-gnu). The programs link
# the library statically (they keep its inlining across the library's calls),
# so quavora does not depend on libmidiio1.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quavora project")
set(CPACK_PACKAGE_CONTACT "The Quavora project <quavora@quavora.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The first packages put programs and library into one package named
# quavora, version 1.5.0; the revision tells these apart from it, so that
# the library's packages may take its files over.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(quavora_debversion ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(quavora_takeover "quavora (<< ${quavora_debversion})")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quavora libmidiio1 libmidiio-dev)
if(TARGET quavora_python)
  list(APPEND CPACK_COMPONENTS_ALL python3-quavora)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION-RELEASE_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies, by Debian's names, as dpkg-shlibdeps finds them
# (the Qt 6 libraries among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Each package's description begins with its own summary line: a summary
# equal to CPack's default is not put in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_QUAVORA_PACKAGE_NAME quavora)
set(CPACK_DEBIAN_QUAVORA_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_QUAVORA_DESCRIPTION "${PROJECT_DESCRIPTION}
Quavora converts Standard MIDI Files between format 1 (several tracks played
together) and format 0 (one track), losslessly: a format 1 file is merged into
one track, a format 0 file is split into one track per channel.

The package holds the command line program quavora-cli (convert, copy with
channels moved or dropped, and info, which tells what a file holds) and the
desktop window quavora (Qt 6).")

set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_NAME libmidiio1)
set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_BREAKS "${quavora_takeover}")
set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_REPLACES "${quavora_takeover}")
set(CPACK_DEBIAN_LIBMIDIIO1_DESCRIPTION "Small streaming C++17 library for Standard MIDI Files
midiio reads and writes Standard MIDI Files (format 0 and 1, and RMID files)
through a small fixed window: a reader that calls one virtual operation per
event, a writer with one operation per event kind, a copy filter with a
channel map, and the time of any tick under a tempo map.

This package holds the shared library.")
# The shlibs file names this package for programs linked against the
# library; ldconfig runs through its trigger, not through scripts of ours.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # for the packages that hold a shared library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/package/libmidiio1/triggers
  ${PROJECT_SOURCE_DIR}/package/libmidiio1/postinst
  ${PROJECT_SOURCE_DIR}/package/libmidiio1/postrm)
set(CPACK_DEBIAN_LIBMIDIIO1_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_NAME libmidiio-dev)
set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_DEPENDS "libmidiio1 (= ${quavora_debversion})")
set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_BREAKS "${quavora_takeover}")
set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_REPLACES "${quavora_takeover}")
set(CPACK_DEBIAN_LIBMIDIIO-DEV_PACKAGE_SUGGESTS "g++ | clang, cmake, pkg-config")
set(CPACK_DEBIAN_LIBMIDIIO-DEV_DESCRIPTION "Small streaming C++17 library for Standard MIDI Files (development files)
midiio reads and writes Standard MIDI Files (format 0 and 1, and RMID files)
through a small fixed window: a reader that calls one virtual operation per
event, a writer with one operation per event kind, a copy filter with a
channel map, and the time of any tick under a tempo map.

This package holds the headers, the static library (position-independent),
the CMake package (find_package(midiio): midiio::midiio, midiio::static) and
the pkg-config file (pkg-config midiio); and Quavora's conversions as calls
(format 1 merged into format 0, format 0 split into format 1, from a file or
memory into a folder, a file or memory): the header quavora.h, the static
library libquavora.a (midiio::quavora) and pkg-config quavora.")

# The module holds the conversions (it links the static library, as the
# programs do) and is built for one Python version: it depends on that one,
# as Debian's Python packages of compiled modules do, besides what
# dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_NAME python3-quavora)
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_SECTION python)
math(EXPR quavora_python_next_minor "${PYTHON_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_DEPENDS
  "python3 (>= ${PYTHON_VERSION_MAJOR}.${PYTHON_VERSION_MINOR}~), python3 (<< ${PYTHON_VERSION_MAJOR}.${quavora_python_next_minor})")
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_RECOMMENDS "python3-numpy")
# Byte code compiled at the install and removed before the removal, as
# Debian's Python packages do.
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/package/python3-quavora/postinst
  ${PROJECT_SOURCE_DIR}/package/python3-quavora/prerm)
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PYTHON3-QUAVORA_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON3-QUAVORA_DESCRIPTION "Lossless converter of Standard MIDI Files (Python 3 module)
Quavora converts Standard MIDI Files between format 1 (several tracks played
together) and format 0 (one track), losslessly: a format 1 file is merged into
one track, a format 0 file is split into one track per channel.

This package holds the Python 3 module quavora: conversions of songs in
memory or of files (to exactly the bytes of quavora-cli), what a file holds,
and the events of a file as tuples or a NumPy array, each call converting
with the interpreter lock released so that threads convert at once.")

# Every package carries its copyright file and its changelog in
# /usr/share/doc/NAME, as Debian's policy asks (installed only under /usr,
# the packages' prefix). The changelog's date is the source's
# (SOURCE_DATE_EPOCH) when it is set, so that a build is repeatable.
string(TIMESTAMP quavora_changedate "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component ${CPACK_COMPONENTS_ALL})
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    break()
  endif()
  set(docdir ${PROJECT_BINARY_DIR}/package/${component})
  set(PACKAGE_NAME ${component})
  set(PACKAGE_VERSION ${quavora_debversion})
  set(PACKAGE_DATE ${quavora_changedate})
  set(PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  configure_file(${PROJECT_SOURCE_DIR}/package/changelog.in ${docdir}/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${docdir}/changelog.Debian.gz
    COMMAND gzip -9nc ${docdir}/changelog.Debian > ${docdir}/changelog.Debian.gz
    DEPENDS ${docdir}/changelog.Debian)
  add_custom_target(changelog-${component} ALL DEPENDS ${docdir}/changelog.Debian.gz)
  install(FILES ${docdir}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/package/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

include(CPack)
