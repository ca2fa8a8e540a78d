# Installs the build tree BUILD into a scratch PREFIX and builds programs of
# other projects against it, as a user of the installed library would:
#   - the consumer of SOURCE/tests/install (find_package(midiio));
#   - the README's example project, taken from SOURCE/README.md, with each
#     compiler of CXXS (g++ and clang++), by CMake and by pkg-config;
# and runs each on an example song.
#   cmake -DBUILD=... -DSOURCE=... -DPREFIX=... -DCXXS="g++;clang++" -P check.cmake
#   cmake -DINSTALLED=DIR -DSOURCE=... -DPREFIX=... -DCXXS=... -P check.cmake
# With INSTALLED nothing is installed: the programs are built in PREFIX against
# the library installed under DIR already (the Debian package: /usr, where
# CMake and pkg-config find it by themselves).
include(${CMAKE_CURRENT_LIST_DIR}/readme.cmake)

function(run)  # run(COMMAND...): fails the check when the command fails
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

function(expect program want lines)  # runs `program` on the example and compares
  execute_process(COMMAND ${program} ${SOURCE}/examples/song-format1.mid
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" newlines "${out}")
  list(LENGTH newlines count)
  string(FIND "${out}" "${want}" at)
  if(NOT result EQUAL 0 OR NOT at EQUAL 0 OR NOT count EQUAL lines)
    message(FATAL_ERROR "${program} printed (status ${result}, ${count} lines):\n${out}${err}\n"
                        "expected ${lines} lines beginning with:\n${want}")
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
endif()

# The consumer of tests/install, with the default compiler.
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install -B ${PREFIX}/consumer "-DCMAKE_PREFIX_PATH=${prefixpath}"
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${PREFIX}/consumer)
expect(${PREFIX}/consumer/countnotes "1 98\n" 1)

# The README's example project, by each compiler, through CMake and pkg-config.
readmeblock(${SOURCE}/README.md cmake cmakelists)
readmeblock(${SOURCE}/README.md cpp notescpp)
readmeblock(${SOURCE}/README.md sh pkgconfigline)
file(WRITE ${PREFIX}/notes/CMakeLists.txt "${cmakelists}")
file(WRITE ${PREFIX}/notes/notes.cpp "${notescpp}")
set(firstnote "       0     0.000 s  channel  1  e   64  velocity  90\n")
if(prefixpath)
  # The installed midiio.pc, found as pkg-config finds an installed one.
  file(GLOB_RECURSE pcfile ${prefixpath}/*/midiio.pc)
  get_filename_component(pcdir "${pcfile}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
endif()
foreach(cxx ${CXXS})
  unset(compiler)
  find_program(compiler ${cxx} NO_CACHE)
  if(NOT compiler)
    message(FATAL_ERROR "the compiler ${cxx} is not installed")
  endif()
  set(dir ${PREFIX}/notes-${cxx})
  run(${CMAKE_COMMAND} -S ${PREFIX}/notes -B ${dir} "-DCMAKE_PREFIX_PATH=${prefixpath}"
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${dir})
  expect(${dir}/notes "${firstnote}" 98)
  # The README's pkg-config line, with this compiler for c++.
  string(REPLACE "c++ " "${compiler} " line "${pkgconfigline}")
  string(STRIP "${line}" line)
  execute_process(COMMAND sh -c "${line}" WORKING_DIRECTORY ${PREFIX}/notes
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${line} failed:\n${out}\n${err}")
  endif()
  expect(${PREFIX}/notes/notes "${firstnote}" 98)
  file(REMOVE ${PREFIX}/notes/notes)
endforeach()
file(REMOVE_RECURSE ${PREFIX})
