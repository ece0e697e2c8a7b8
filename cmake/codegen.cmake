# Tests that triadplus2 compiles to fused vector code in each program
# (tests/codegen.sh reads the disassembly): NEON on AArch64; on x86-64 AVX
# (AVX-512 where the build targets it) when the build targets FMA. With it,
# that each pass of triad and triadplus2 builds every coefficient vector
# with one broadcast and nothing else, stores triadplus2's once and keeps
# triad's in registers (tests/coefficients.sh).
# "<lanes>" stands for the program's lane type and "<register>" for the
# vector register. Instrumented builds are not the benchmark's code and are
# skipped. Included by tests/CMakeLists.txt.
#
# The kernels are also compiled alone, tuned for other processors the
# programs may be built for, among them those whose tuning made GCC 12 split
# fused lanes into scalar code: znver1, bdver4 and the AVX-512 server cores
# (tunedFor, processor:register[:vectors]; on x86-64 -march= sets the
# instruction set too, and so the register). x86-64-v3 and x86-64-v4 are
# the amd64 package's two paths, compiled as the package compiles them:
# their triadplus2 block loop must also be its arithmetic alone, in blocks
# of the given vectors (driver/vec.h; tests/block.sh), which holds the
# AVX-512 path's code where no processor here runs it (GCC builds).
set(codegenSkip "")
set(programSkip "")
set(tunedFor "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(codegenSkip "instrumented build (${CMAKE_CXX_FLAGS})")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(codegenFused "fml[as][[:space:]]+<register>[0-9]+\\.<lanes>")
  set(codegenAdd "f(add|sub)[[:space:]]+<register>[0-9]+\\.<lanes>")
  set(vectorRegister v)
  set(${ZAVRIX_SINGLE_PROGRAM}_lanes 4s)
  set(${ZAVRIX_DOUBLE_PROGRAM}_lanes 2d)
  set(tuneFlag -mtune)
  set(tunedFor cortex-a53:v cortex-a72:v cortex-a76:v)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  separate_arguments(targetFlags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  if(ZAVRIX_ARCH)
    list(APPEND targetFlags -march=${ZAVRIX_ARCH})
  endif()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${targetFlags} -dM -E -x c++ /dev/null
    OUTPUT_VARIABLE targetMacros)
  if(targetMacros MATCHES "__AVX512F__")
    set(vectorRegister zmm)
  elseif(targetMacros MATCHES "__FMA__")
    set(vectorRegister ymm)
  else()
    set(programSkip "the build targets no FMA (ZAVRIX_ARCH \"${ZAVRIX_ARCH}\")")
  endif()
  # The FMA3 forms (vfmadd231ps); where the processor has FMA4 as well
  # (bdver4), clang prefers its forms (vfmaddps), GCC does not.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(codegenFused "vfn?madd([0-9]+)?<lanes>[[:space:]].*%<register>")
  else()
    set(codegenFused "vfn?madd[0-9]+<lanes>[[:space:]].*%<register>")
  endif()
  set(codegenAdd "v(add|sub)<lanes>[[:space:]].*%<register>")
  set(${ZAVRIX_SINGLE_PROGRAM}_lanes ps)
  set(${ZAVRIX_DOUBLE_PROGRAM}_lanes pd)
  set(tuneFlag -march)
  set(tunedFor haswell:ymm znver1:ymm bdver4:ymm skylake-avx512:zmm
    icelake-server:zmm x86-64-v3:ymm:10 x86-64-v4:zmm:10)
else()
  set(codegenSkip "no fused vector code known for ${CMAKE_SYSTEM_PROCESSOR}")
endif()

# codegen_test(NAME SKIP SCRIPT ARG...): the check tests/SCRIPT ARG... as the
# test NAME; where SKIP is not empty, NAME is skipped with SKIP as the reason.
function(codegen_test name skip script)
  if(skip)
    set(command codegen.sh --skip "${skip}")
  else()
    set(command ${script} ${ARGN})
  endif()
  add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/${command})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# kernel_tests(FUSED BROADCAST FILE REGISTER PROGRAM SKIP): the checks of
# PROGRAM's kernels in FILE, on the vector registers REGISTER: the test FUSED,
# triadplus2 is fused vector code (tests/codegen.sh), and the test BROADCAST,
# a pass builds each coefficient vector with one broadcast
# (tests/coefficients.sh).
function(kernel_tests fused broadcast file register program skip)
  set(args ${CMAKE_OBJDUMP} ${file})
  if(NOT skip)
    foreach(pattern IN ITEMS "${codegenFused}" "${codegenAdd}")
      string(REPLACE "<lanes>" ${${program}_lanes} pattern "${pattern}")
      string(REPLACE "<register>" "${register}" pattern "${pattern}")
      list(APPEND args ${pattern})
    endforeach()
  endif()
  codegen_test(${fused} "${skip}" codegen.sh ${args})
  # GCC's code only, which the packages ship: clang 14 vectorises the
  # scalar head and rest of a pass itself, broadcasting the coefficients
  # again there (7 broadcasts in triad for AVX-512), and spills two vectors
  # in triadplus2 for AVX2.
  if(NOT skip AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(skip "the set-up is held in GCC's code (${CMAKE_CXX_COMPILER_ID})")
  endif()
  codegen_test(${broadcast} "${skip}" coefficients.sh ${CMAKE_OBJDUMP} ${file})
endfunction()

foreach(program IN LISTS ZAVRIX_PROGRAMS)
  kernel_tests(${program}.Codegen.Triadplus2IsFusedVectorCode
    ${program}.Codegen.OneBroadcastPerCoefficient $<TARGET_FILE:${program}>
    "${vectorRegister}" ${program} "${codegenSkip}${programSkip}")
  foreach(entry IN LISTS tunedFor)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 cpu)
    list(GET entry 1 register)
    set(kernels ${program}_kernels_${cpu})
    zavrix_kernels(${kernels} ${program} buildPath 0 ${tuneFlag}=${cpu})
    # The driver's own build has checked these sources.
    set_target_properties(${kernels} PROPERTIES CXX_CLANG_TIDY "")
    kernel_tests(${program}.Codegen.FusedWhenTunedFor.${cpu}
      ${program}.Codegen.OneBroadcastPerCoefficient.${cpu}
      $<TARGET_FILE:${kernels}> ${register} ${program} "")
    # GCC's code only, which the packages ship: clang 14 spills two running
    # totals of the x86-64-v3 block (3 copies, 12 stores for 10 vectors).
    list(LENGTH entry fields)
    if(fields EQUAL 3 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(GET entry 2 vectors)
      add_test(NAME ${program}.Codegen.BlockIsArithmeticOnly.${cpu}
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/block.sh ${CMAKE_OBJDUMP}
          $<TARGET_FILE:${kernels}> ${vectors})
    endif()
  endforeach()
endforeach()
