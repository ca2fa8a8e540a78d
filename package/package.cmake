# The Debian package: `cmake --build build --target package` writes
# build/quavora_VERSION_ARCH.deb with everything `cmake --install` installs,
# under /usr. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library
# goes to Debian's multiarch directory (/usr/lib/x86_64-linux-gnu).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quavora project")
set(CPACK_PACKAGE_CONTACT "The Quavora project <quavora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Quavora converts Standard MIDI Files between format 1 (several tracks played
together) and format 0 (one track), losslessly: a format 1 file is merged into
one track, a format 0 file is split into one track per channel.

The package holds the command line program quavora-cli (convert, copy with
channels moved or dropped, and info, which tells what a file holds), the
desktop window quavora (Qt 6), and midiio, the streaming C++17 library they
are built on, with its headers, a CMake package (find_package(midiio)) and a
pkg-config file (pkg-config midiio).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quavora_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The run-time dependencies of the programs, by Debian's names, as
# dpkg-shlibdeps finds them (the Qt 6 libraries among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What a program built against the library needs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++ | clang, cmake, pkg-config")
include(CPack)
