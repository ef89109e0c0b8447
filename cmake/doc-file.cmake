# cmake -DIN=file -DOUT=file.gz [-DMANPAGE=ON] -P doc-file.cmake
#
# Compresses one documentation file the way Debian ships it (gzip -9, no
# name or time stamp, so the package is reproducible). A manual page is
# formatted first with every groff warning on: a warning fails the build,
# as lintian would fail the package.
if(MANPAGE)
  find_program(GROFF groff REQUIRED)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
                          ${GROFF} -ww -z -man -Kutf8 -Tutf8 ${IN}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${IN}: groff warnings:\n${err}")
  endif()
endif()
execute_process(COMMAND gzip -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN} failed")
endif()
