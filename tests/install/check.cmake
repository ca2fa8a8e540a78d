# Installs the build tree BUILD into a scratch PREFIX and builds programs of
# other projects against it, as a user of the installed library would, with
# each compiler of CXXS (g++ and clang++), against the shared library and
# against the static one:
#   - the consumer project of SOURCE/tests/install (find_package(midiio)): a
#     program, a shared object opened by a loader with dlopen, and every
#     example program of SOURCE/examples;
#   - the README's example project (its CMake block, examples/notes.cpp) and
#     its pkg-config lines, and the shared object through pkg-config;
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
  foreach(kind shared static)
    linkedas(${dir}/countnotes-${kind} ${kind})
    expect(0 "1 98\n" 1 ${dir}/countnotes-${kind} ${song})
    expect(3 "truncated " 1 ${dir}/countnotes-${kind} ${truncated})
    linkedas(${dir}/libplugin-${kind}.so ${kind})
    expect(0 "plugin 98\n" 1 ${dir}/loader ${dir}/libplugin-${kind}.so ${song})
    expect(0 "plugin -2\n" 1 ${dir}/loader ${dir}/libplugin-${kind}.so ${truncated})
    foreach(source ${examples})
      get_filename_component(name ${source} NAME_WE)
      linkedas(${dir}/example-${name}-${kind} ${kind})
      if(name STREQUAL "notes")
        expect(0 "${firstnote}" 98 ${dir}/example-${name}-${kind} ${song})
      else()
        expect(0 "" 0 ${dir}/example-${name}-${kind} ${song})
      endif()
    endforeach()
  endforeach()

  # The README's example project.
  set(dir ${PREFIX}/notes-${cxx})
  run(${CMAKE_COMMAND} -S ${PREFIX}/notes -B ${dir} "-DCMAKE_PREFIX_PATH=${prefixpath}"
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${dir})
  linkedas(${dir}/notes shared)
  expect(0 "${firstnote}" 98 ${dir}/notes ${song})

  # The README's pkg-config lines (shared, and static with --static), with
  # this compiler for c++; the plugin by the same flags.
  string(REPLACE "\n" ";" lines "${pkgconfiglines}")
  set(kinds "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "--static")
      set(kind static)
      set(libs "-Wl,-Bstatic $(pkg-config --static --libs midiio) -Wl,-Bdynamic")
    else()
      set(kind shared)
      set(libs "$(pkg-config --libs midiio)")
    endif()
    list(APPEND kinds ${kind})
    string(REGEX REPLACE "^c\\+\\+ " "${compiler} " line "${line}")
    execute_process(COMMAND sh -c "${line}" WORKING_DIRECTORY ${PREFIX}/notes
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${line} failed:\n${out}\n${err}")
    endif()
    linkedas(${PREFIX}/notes/notes ${kind})
    expect(0 "${firstnote}" 98 ${PREFIX}/notes/notes ${song})
    file(REMOVE ${PREFIX}/notes/notes)

    set(plugin ${PREFIX}/notes/plugin-${kind}.so)
    run(sh -c "'${compiler}' -std=c++17 -shared -fPIC '${SOURCE}/tests/install/plugin.cpp' \
$(pkg-config --cflags midiio) ${libs} -o '${plugin}'")
    linkedas(${plugin} ${kind})
    expect(0 "plugin 98\n" 1 ${PREFIX}/consumer-${cxx}/loader ${plugin} ${song})
    expect(0 "plugin -2\n" 1 ${PREFIX}/consumer-${cxx}/loader ${plugin} ${truncated})
    file(REMOVE ${plugin})
  endforeach()
  if(NOT kinds STREQUAL "shared;static")
    message(FATAL_ERROR "the README's ```sh block is to link notes.cpp shared, then static (--static)")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
