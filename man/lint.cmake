# Lints one manual page: cmake -DGROFF=... -DLEXGROG=... -DPAGE=page.1 -P lint.cmake
if(NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "no manual page '${PAGE}'")
endif()

# Guards against a page that formats with a warning or an error (an undefined
# macro or font, a bad escape, a word too long to break): man shows such
# a page garbled or with text missing. -ww enables every groff warning, -z
# formats without output.
execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "${PAGE}: groff (status ${status}):\n${output}")
endif()

# Guards against a NAME section that whatis and apropos cannot parse
# ("name \- description"): mandb would leave the page out of its index.
execute_process(COMMAND ${LEXGROG} ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PAGE}: lexgrog (status ${status}):\n${output}")
endif()
