# The optional parts of the build, each behind an option ZAVRIX_<PART>:
#   AUTO  built where what it needs is found, else left out with a note
#         (the default);
#   ON    built, and the configure fails where something is missing (CI);
#   OFF   left out.
# The notes of the parts left out close the configure output, one line each,
# naming the Debian packages that bring what is missing.

foreach(part IN ITEMS REPORT BENCH MAN SCREEN)
  set(ZAVRIX_${part} AUTO CACHE STRING "Build this part: AUTO, ON or OFF")
  set_property(CACHE ZAVRIX_${part} PROPERTY STRINGS AUTO ON OFF)
  if(NOT ZAVRIX_${part} MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR
      "ZAVRIX_${part} is \"${ZAVRIX_${part}}\": AUTO, ON or OFF")
  endif()
endforeach()

# zavrix_part(VAR OPTION WHAT FOUND MISSING PACKAGES): sets VAR in the caller
# to whether WHAT (a part, or a piece of one) is built. FOUND is whether what
# it needs was found; MISSING names what is not, PACKAGES the Debian packages
# that bring it.
function(zavrix_part var option what found missing packages)
  if("${${option}}" STREQUAL "OFF")
    set_property(GLOBAL APPEND PROPERTY ZAVRIX_SKIPPED
      "${what} (${option}=OFF)")
    set(${var} FALSE PARENT_SCOPE)
  elseif(found)
    set(${var} TRUE PARENT_SCOPE)
  elseif("${${option}}" STREQUAL "ON")
    message(FATAL_ERROR "${option} is ON, but ${what} cannot be built "
      "without ${missing}: apt-get install ${packages}")
  else()
    set_property(GLOBAL APPEND PROPERTY ZAVRIX_SKIPPED
      "${what}: ${missing} missing (apt-get install ${packages})")
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The closing notes, called last by the top-level CMakeLists.txt.
function(zavrix_skipped_notes)
  get_property(skipped GLOBAL PROPERTY ZAVRIX_SKIPPED)
  foreach(note IN LISTS skipped)
    message(STATUS "Not built: ${note}")
  endforeach()
endfunction()
