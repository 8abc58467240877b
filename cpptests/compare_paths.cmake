# The digests of fft_path_digest on every SIMD path, compared.
#   cmake -DDIGEST=program -DLEVEL=level -DDIR=dir -P compare_paths.cmake
#     runs DIGEST with TARVIK_SIMD=LEVEL and writes its digests to
#     DIR/digests-LEVEL.txt; fails if DIGEST fails. A path the processor lacks
#     runs at a lower level; that is said, not failed.
#   cmake -DDIR=dir -P compare_paths.cmake
#     fails unless the digests of scalar, sse2 and avx in DIR are the same.
if(DEFINED LEVEL)
  file(REMOVE ${DIR}/digests-${LEVEL}.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TARVIK_SIMD=${LEVEL} ${DIGEST}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DIGEST} failed at TARVIK_SIMD=${LEVEL}: ${rc}")
  endif()
  string(REGEX MATCH "^level [a-z0-9]+" ran "${out}")
  if(NOT ran STREQUAL "level ${LEVEL}")
    message(STATUS "TARVIK_SIMD=${LEVEL} ran at ${ran}: the processor lacks ${LEVEL}")
  endif()
  string(REGEX REPLACE "^level [a-z0-9]+\n" "" digests "${out}")
  file(WRITE ${DIR}/digests-${LEVEL}.txt "${digests}")
  return()
endif()
file(READ ${DIR}/digests-scalar.txt reference)
foreach(level sse2 avx)
  file(READ ${DIR}/digests-${level}.txt digests)
  if(NOT digests STREQUAL reference)
    message(FATAL_ERROR "TARVIK_SIMD=${level} gives other bits than scalar; "
            "see digests-*.txt in ${DIR}")
  endif()
endforeach()
