# Installs the build tree BUILD into a scratch PREFIX, builds the consumer in
# SOURCE/tests/install against it with find_package(midiio) and runs it on an
# example song.
file(REMOVE_RECURSE ${PREFIX})
foreach(step
    "--install;${BUILD};--prefix;${PREFIX}"
    "-S;${SOURCE}/tests/install;-B;${PREFIX}/consumer;-DCMAKE_PREFIX_PATH=${PREFIX};-DCMAKE_BUILD_TYPE=Release"
    "--build;${PREFIX}/consumer")
  execute_process(COMMAND ${CMAKE_COMMAND} ${step} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake ${step} failed:\n${out}\n${err}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/consumer/countnotes ${SOURCE}/examples/song-format1.mid
                RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "1 98\n")
  message(FATAL_ERROR "the consumer printed '${out}' (status ${result}), expected '1 98'")
endif()
file(REMOVE_RECURSE ${PREFIX})
