# Builds every ```c++ block of SOURCE/README.md as a program of its own
# against the library in the build tree (LIB, its headers in SOURCE/lib) with
# the compiler CXX, and runs each on an example song: each must end with
# status 0 and print something.
#   cmake -DSOURCE=... -DLIB=... -DCXX=... [-DFLAGS=...] -DDIR=... -P readmeprograms.cmake
# FLAGS: compiler options the library was built with that a program needs too.
cmake_minimum_required(VERSION 3.20)
file(READ ${SOURCE}/README.md text)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
get_filename_component(libdir ${LIB} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${libdir}")
set(n 0)
while(TRUE)
  string(FIND "${text}" "\n```c++\n" begin)
  if(begin EQUAL -1)
    break()
  endif()
  math(EXPR begin "${begin} + 8")
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(FIND "${text}" "\n```\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "a ```c++ block of README.md does not end")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" 0 ${end} program)
  math(EXPR n "${n} + 1")
  file(WRITE ${DIR}/program${n}.cpp "${program}")
  separate_arguments(flags UNIX_COMMAND "${FLAGS}")
  execute_process(COMMAND ${CXX} -std=c++17 -Wall -Werror ${flags} -I${SOURCE}/lib ${DIR}/program${n}.cpp ${LIB}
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
