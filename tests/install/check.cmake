# Installs the build tree BUILD into a scratch PREFIX and builds programs of
# other projects against it, as a user of the installed library would, with
# each compiler of CXXS (g++ and clang++), against the shared library and
# against the static one:
#   - the consumer project of SOURCE/tests/install (find_package(midiio)): a
#     program, a shared object opened by a loader with dlopen, and every
#     example program of SOURCE/examples;
#   - the README's example project (its CMake block, examples/notes.cpp) and
#     its pkg-config lines, and the shared object through pkg-config;
#   - the conversions as calls: quavora.h compiled alone, the README's second
#     CMake block and pkg-config lines (examples/convert.cpp, midiio::quavora,
#     pkg-config quavora), and a shared object that converts;
# and runs each on an example song and on a truncated copy of it.
#   cmake -DBUILD=... -DSOURCE=... -DPREFIX=... -DCXXS="g++;clang++" -P check.cmake
#   cmake -DINSTALLED=DIR -DSOURCE=... -DPREFIX=... -DCXXS=... -P check.cmake
# With INSTALLED nothing is installed: the programs are built in PREFIX against
# the library installed under DIR already (the Debian packages: /usr, where
# CMake, pkg-config and the dynamic loader find it by themselves).
include(${CMAKE_CURRENT_LIST_DIR}/readme.cmake)

function(run)  # run(COMMAND...): fails the check when the command fails
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

# expect(STATUS WANT LINES COMMAND...): the command must end with STATUS and
# print LINES lines, the first of them beginning with WANT (LINES 0: any
# number of lines but at least one).
function(expect status want lines)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" newlines "${out}")
  list(LENGTH newlines count)
  string(FIND "${out}" "${want}" at)
  if(NOT result EQUAL status OR NOT at EQUAL 0 OR (lines EQUAL 0 AND count EQUAL 0)
     OR (NOT lines EQUAL 0 AND NOT count EQUAL lines))
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} printed (status ${result}, ${count} lines):\n${out}${err}\n"
                        "expected status ${status} and ${lines} lines beginning with:\n${want}")
  endif()
endfunction()

# linkedas(FILE KIND): FILE needs libmidiio.so.1 at run time when KIND is
# shared, and holds the library itself when KIND is static.
function(linkedas file kind)
  execute_process(COMMAND readelf -d ${file} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf -d ${file} failed:\n${err}")
  endif()
  string(FIND "${out}" "[libmidiio.so.1]" at)
  if(kind STREQUAL "shared" AND at EQUAL -1)
    message(FATAL_ERROR "${file} was to use libmidiio.so.1 but does not need it:\n${out}")
  elseif(kind STREQUAL "static" AND NOT at EQUAL -1)
    message(FATAL_ERROR "${file} was to hold the static library but needs libmidiio.so.1")
  endif()
endfunction()

# converts(NAME PROGRAM DIR): PROGRAM, the example NAME (convert.cpp or
# inmemory.cpp) built, converts the example song into DIR (convert) or in
# memory, refuses its truncated copy and (convert --repair) repairs it. The
# bytes in memory are the ones the folder got: convert runs first (the
# examples in the order of their names).
function(converts name program dir)
  if(name STREQUAL "convert")
    expect(0 "${song}: converted: ${dir}/FORMAT0/song-format1.mid\n" 1 ${program} ${song} ${dir})
    expect(1 "${truncated}: failed: track 1: the chunk claims" 1 ${program} ${truncated} ${dir})
    expect(0 "${truncated}: converted: ${dir}/FORMAT0/truncated.mid\n" 0 ${program} --repair ${truncated} ${dir})
  elseif(name STREQUAL "inmemory")
    expect(0 "${song}: merged into format 0, " 1 ${program} ${song} ${dir}/inmemory.mid)
    expect(0 "${SOURCE}/examples/song-format0.mid: split into format 1, " 1 ${program} ${SOURCE}/examples/song-format0.mid)
    expect(1 "${truncated}: failed: track 1: the chunk claims" 1 ${program} ${truncated})
    file(SHA256 ${dir}/inmemory.mid inmemory)
    file(SHA256 ${dir}/FORMAT0/song-format1.mid infolder)
    if(NOT inmemory STREQUAL infolder)
      message(FATAL_ERROR "${program} converted other bytes in memory than convert into ${dir}/FORMAT0")
    endif()
  else()
    message(FATAL_ERROR "no check for the converting example ${name}")
  endif()
endfunction()

# readmelinks(LINES DIR PROGRAM CHECK): runs each line of LINES (a README
# ```sh block: a line that links PROGRAM shared, then one that links it
# static, --static) in DIR with this compiler for c++; DIR/PROGRAM must then
# be linked so and pass CHECK(KIND), a function, before it is removed.
function(readmelinks lines dir program check)
  string(REPLACE "\n" ";" lines "${lines}")
  set(kinds "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "--static")
      set(kind static)
    else()
      set(kind shared)
    endif()
    list(APPEND kinds ${kind})
    string(REGEX REPLACE "^c\\+\\+ " "${compiler} " line "${line}")
    execute_process(COMMAND sh -c "${line}" WORKING_DIRECTORY ${dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${line} failed:\n${out}\n${err}")
    endif()
    linkedas(${dir}/${program} ${kind})
    cmake_language(CALL ${check} ${kind})
    file(REMOVE ${dir}/${program})
  endforeach()
  if(NOT kinds STREQUAL "shared;static")
    message(FATAL_ERROR "the README's ```sh block for ${program} is to link it shared, then static (--static)")
  endif()
endfunction()

# The checks of the README's pkg-config lines: notes.cpp, with the plugin
# linked by the same flags, and convert.cpp.
function(notesbylines kind)
  expect(0 "${firstnote}" 98 ${PREFIX}/notes/notes ${song})
  if(kind STREQUAL "static")
    set(libs "-Wl,-Bstatic $(pkg-config --static --libs midiio) -Wl,-Bdynamic")
  else()
    set(libs "$(pkg-config --libs midiio)")
  endif()
  set(plugin ${PREFIX}/notes/plugin-${kind}.so)
  run(sh -c "'${compiler}' -std=c++17 -shared -fPIC '${SOURCE}/tests/install/plugin.cpp' \
$(pkg-config --cflags midiio) ${libs} -o '${plugin}'")
  linkedas(${plugin} ${kind})
  expect(0 "plugin 98\n" 1 ${PREFIX}/consumer-${cxx}/loader ${plugin} ${song})
  expect(0 "plugin -2\n" 1 ${PREFIX}/consumer-${cxx}/loader ${plugin} ${truncated})
  file(REMOVE ${plugin})
endfunction()
function(convertbylines kind)
  converts(convert ${PREFIX}/convert/convert ${PREFIX}/convert/converted-${cxx}-${kind})
endfunction()

file(REMOVE_RECURSE ${PREFIX})
if(INSTALLED)
  set(prefixpath ${INSTALLED})
else()
  set(prefixpath ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
endif()
if(prefixpath STREQUAL "/usr")
  set(prefixpath "")  # found without help
else()
  # The installed midiio.pc and libmidiio.so.1, found as pkg-config and the
  # dynamic loader find installed ones.
  file(GLOB_RECURSE pcfile ${prefixpath}/*/midiio.pc)
  get_filename_component(pcdir "${pcfile}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  file(GLOB_RECURSE sofile ${prefixpath}/*/libmidiio.so.1)
  get_filename_component(libdir "${sofile}" DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} "${libdir}")
endif()

# The versions CMake and pkg-config report: the project's.
file(READ ${SOURCE}/CMakeLists.txt top)
string(REGEX MATCH "project\\(quavora VERSION ([0-9.]+)" _ "${top}")
set(version ${CMAKE_MATCH_1})
execute_process(COMMAND pkg-config --modversion midiio RESULT_VARIABLE result OUTPUT_VARIABLE pcversion
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT pcversion STREQUAL version)
  message(FATAL_ERROR "pkg-config --modversion midiio gave '${pcversion}' (${result}), not ${version}:\n${err}")
endif()
run(pkg-config --static --cflags --libs midiio)
execute_process(COMMAND pkg-config --modversion quavora RESULT_VARIABLE result OUTPUT_VARIABLE pcversion
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT pcversion STREQUAL version)
  message(FATAL_ERROR "pkg-config --modversion quavora gave '${pcversion}' (${result}), not ${version}:\n${err}")
endif()

# The example song and a copy of it that ends inside its first track.
set(song ${SOURCE}/examples/song-format1.mid)
file(MAKE_DIRECTORY ${PREFIX})
set(truncated ${PREFIX}/truncated.mid)
run(sh -c "head -c 40 '${song}' > '${truncated}'")

# The README shows examples/notes.cpp whole.
file(READ ${SOURCE}/examples/notes.cpp notescpp)
file(READ ${SOURCE}/README.md readme)
string(FIND "${readme}" "\n```cpp\n${notescpp}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show examples/notes.cpp as it is (a ```cpp block)")
endif()
readmeblock(${SOURCE}/README.md cmake cmakelists)
readmeblock(${SOURCE}/README.md sh pkgconfiglines)
file(WRITE ${PREFIX}/notes/CMakeLists.txt "${cmakelists}")
file(WRITE ${PREFIX}/notes/notes.cpp "${notescpp}")
set(firstnote "       0     0.000 s  channel  1  e   64  velocity  90\n")
file(GLOB examples ${SOURCE}/examples/*.cpp)
# The README's conversion project: its second CMake block and pkg-config
# lines, with examples/convert.cpp.
readmeblock(${SOURCE}/README.md cmake convertlists 2)
readmeblock(${SOURCE}/README.md sh convertlines 2)
if(convertlists STREQUAL "" OR convertlines STREQUAL "")
  message(FATAL_ERROR "README.md has no second ```cmake or ```sh block (the conversions' project)")
endif()
file(WRITE ${PREFIX}/convert/CMakeLists.txt "${convertlists}")
file(COPY ${SOURCE}/examples/convert.cpp DESTINATION ${PREFIX}/convert)
# quavora.h alone, as installed: it needs the standard library and nothing
# else.
if(INSTALLED)
  set(header ${INSTALLED}/include/midiio/quavora.h)
else()
  set(header ${PREFIX}/include/midiio/quavora.h)
endif()
file(COPY ${header} DESTINATION ${PREFIX}/alone)
file(WRITE ${PREFIX}/alone/alone.cpp "#include \"quavora.h\"\nint main() { return quavora::Settings{}.repair; }\n")

foreach(cxx ${CXXS})
  unset(compiler)
  find_program(compiler ${cxx} NO_CACHE)
  if(NOT compiler)
    message(FATAL_ERROR "the compiler ${cxx} is not installed")
  endif()

  # The consumer project: each kind of consumer, shared and static.
  set(dir ${PREFIX}/consumer-${cxx})
  run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install -B ${dir} "-DCMAKE_PREFIX_PATH=${prefixpath}"
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release
      -DEXAMPLES=${SOURCE}/examples -DEXPECT_VERSION=${version})
  run(${CMAKE_COMMAND} --build ${dir})
  run(${compiler} -std=c++17 -Wall -Wextra -Wpedantic -Werror ${PREFIX}/alone/alone.cpp -o ${PREFIX}/alone/alone)
  foreach(kind shared static)
    linkedas(${dir}/countnotes-${kind} ${kind})
    expect(0 "1 98\n" 1 ${dir}/countnotes-${kind} ${song})
    expect(3 "truncated " 1 ${dir}/countnotes-${kind} ${truncated})
    linkedas(${dir}/libplugin-${kind}.so ${kind})
    expect(0 "plugin 98\n" 1 ${dir}/loader ${dir}/libplugin-${kind}.so ${song})
    expect(0 "plugin -2\n" 1 ${dir}/loader ${dir}/libplugin-${kind}.so ${truncated})
    foreach(source ${examples})
      get_filename_component(name ${source} NAME_WE)
      file(STRINGS ${source} converting REGEX "^#include <quavora.h>")
      if(converting AND kind STREQUAL "shared")
        continue()  # midiio::quavora holds the static library
      endif()
      linkedas(${dir}/example-${name}-${kind} ${kind})
      if(converting)
        converts(${name} ${dir}/example-${name}-${kind} ${dir}/converted-${kind})
      elseif(name STREQUAL "notes")
        expect(0 "${firstnote}" 98 ${dir}/example-${name}-${kind} ${song})
      else()
        expect(0 "" 0 ${dir}/example-${name}-${kind} ${song})
      endif()
    endforeach()
  endforeach()
  # The shared object that converts, with the size of the merged song.
  linkedas(${dir}/libconvertplugin.so static)
  file(SIZE ${dir}/converted-static/FORMAT0/song-format1.mid size)
  expect(0 "plugin ${size}\n" 1 ${dir}/loader ${dir}/libconvertplugin.so ${song} pluginconvert)
  expect(0 "plugin -1\n" 1 ${dir}/loader ${dir}/libconvertplugin.so ${truncated} pluginconvert)

  # The README's example project.
  set(dir ${PREFIX}/notes-${cxx})
  run(${CMAKE_COMMAND} -S ${PREFIX}/notes -B ${dir} "-DCMAKE_PREFIX_PATH=${prefixpath}"
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${dir})
  linkedas(${dir}/notes shared)
  expect(0 "${firstnote}" 98 ${dir}/notes ${song})

  # The README's pkg-config lines (shared, and static with --static), with
  # this compiler for c++; the plugin by the same flags.
  readmelinks("${pkgconfiglines}" ${PREFIX}/notes notes notesbylines)

  # The README's conversion project, by CMake (midiio::quavora: the static
  # library) and by its pkg-config lines (shared, then static).
  set(dir ${PREFIX}/convert-${cxx})
  run(${CMAKE_COMMAND} -S ${PREFIX}/convert -B ${dir} "-DCMAKE_PREFIX_PATH=${prefixpath}"
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${dir})
  linkedas(${dir}/convert static)
  converts(convert ${dir}/convert ${dir}/converted)
  readmelinks("${convertlines}" ${PREFIX}/convert convert convertbylines)
endforeach()
file(REMOVE_RECURSE ${PREFIX})
