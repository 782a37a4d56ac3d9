# Runs one flow against the app: empties the flow's data directory, so every run starts from a
# fresh install, then runs `vireon --flow` and fails when the app's exit status is not 0.
# Called by CTest as: cmake -DVIREON=... -DFLOW=... -DDATA_DIR=... -DOUTPUT_DIR=... -P run_flow.cmake
foreach(var VIREON FLOW DATA_DIR OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_flow.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${DATA_DIR})
file(MAKE_DIRECTORY ${DATA_DIR} ${OUTPUT_DIR})
execute_process(
  COMMAND ${VIREON} --flow ${FLOW} --data-dir ${DATA_DIR} --flow-output ${OUTPUT_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "flow ${FLOW} failed (exit status ${status}); its data is in ${DATA_DIR}")
endif()
