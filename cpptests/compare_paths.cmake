# Runs the program DIGEST once per SIMD path (TARVIK_SIMD = scalar, sse2,
# avx) and fails unless all print the same digests.  A path the processor
# lacks runs at a lower level; that is said, not failed.
set(reference "")
foreach(level scalar sse2 avx)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TARVIK_SIMD=${level} ${DIGEST}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DIGEST} failed at TARVIK_SIMD=${level}: ${rc}")
  endif()
  string(REGEX MATCH "^level [a-z0-9]+" ran "${out}")
  if(NOT ran STREQUAL "level ${level}")
    message(STATUS "TARVIK_SIMD=${level} ran at ${ran}: the processor lacks ${level}")
  endif()
  string(REGEX REPLACE "^level [a-z0-9]+\n" "" digests "${out}")
  if(reference STREQUAL "")
    set(reference "${digests}")
    set(reference_level ${level})
  elseif(NOT digests STREQUAL reference)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/digests-${reference_level}.txt "${reference}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/digests-${level}.txt "${digests}")
    message(FATAL_ERROR "TARVIK_SIMD=${level} gives other bits than ${reference_level}; "
            "see digests-*.txt in ${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endforeach()
