# Builds every ```c++ block of SOURCE/README.md as a program of its own
# against the library in the build tree (LIB, its headers in SOURCE/lib) and
# the conversions' archive (CONVERT, its header in SOURCE/app/convert) with
# the compiler CXX, and runs each on an example song: each must end with
# status 0 and print something.
#   cmake -DSOURCE=... -DLIB=... -DCONVERT=... -DCXX=... [-DFLAGS=...] -DDIR=... -P readmeprograms.cmake
# FLAGS: compiler options the library was built with that a program needs too.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/readme.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
get_filename_component(libdir ${LIB} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${libdir}")
set(n 0)
while(TRUE)
  math(EXPR next "${n} + 1")
  readmeblock(${SOURCE}/README.md c++ program ${next})
  if(program STREQUAL "")
    break()
  endif()
  set(n ${next})
  file(WRITE ${DIR}/program${n}.cpp "${program}")
  separate_arguments(flags UNIX_COMMAND "${FLAGS}")
  execute_process(COMMAND ${CXX} -std=c++17 -Wall -Werror ${flags} -I${SOURCE}/lib -I${SOURCE}/app/convert
                          ${DIR}/program${n}.cpp ${CONVERT} ${LIB}
                          -o ${DIR}/program${n}
                  RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the README's ```c++ block ${n} does not build:\n${program}\n${err}")
  endif()
  execute_process(COMMAND ${DIR}/program${n} ${SOURCE}/examples/song-format1.mid
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR out STREQUAL "")
    message(FATAL_ERROR "the README's ```c++ block ${n} ended with ${result}, printing:\n${out}${err}")
  endif()
endwhile()
if(n EQUAL 0)
  message(FATAL_ERROR "README.md has no ```c++ block")
endif()
