# Debian packages of the programs (the benchmark's two, zavrix-report and the
# fleet's scripts): `cpack -G DEB` in a build tree, or the deb-amd64 and
# deb-arm64 workflows of CMakePresets.json, which build for every processor
# of their architecture rather than for this machine.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavrix)
set(CPACK_PACKAGE_VENDOR "The ZAVRIX developers")
set(CPACK_PACKAGE_CONTACT "The ZAVRIX developers <zavrix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The processors the programs run on follow from the -march= of the build.
if(ZAVRIX_ARCH STREQUAL "x86-64-v3")
  set(processors "x86-64 processors with AVX2 and FMA (x86-64-v3: Intel Haswell,
AMD Excavator and Zen, and later)")
elseif(ZAVRIX_ARCH STREQUAL "armv8-a")
  set(processors "every 64-bit ARM processor (Armv8-A, with NEON and fused
multiply-add)")
elseif(ZAVRIX_ARCH STREQUAL "native")
  set(processors "the processor of the machine that built them
(-march=native) and its like only")
elseif(ZAVRIX_ARCH)
  set(processors "the processors of -march=${ZAVRIX_ARCH}")
else()
  set(processors "the compiler's default processor")
endif()

# The kernels a build holds beside its own (CMakeLists.txt).
set(wider "")
if(ZAVRIX_X86_64_V4_PATH)
  set(wider "
The kernels also run as AVX-512 code where the processor has it
(x86-64-v4), chosen at start.")
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CPU floating-point throughput benchmark with verified results")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
${ZAVRIX_SINGLE_PROGRAM} (single precision) and ${ZAVRIX_DOUBLE_PROGRAM} (double precision) measure the
MFLOPS of 1, 2, 4 and 8 threads on kernels of 2 and 32 floating-point
operations per element over data of 12.8 KB, 128 KB and 12800 KB, check
that every element of every test ends bit-identical, and append each
report to ZAVRIX.txt in the current directory. zavrix-report reads such
files, compares runs and machines, and draws them. zavrix-screen screens
every logical CPU for silent data corruption with the same kernels on every
vector path, each element checked against exact results.
.
Built for ${processors}.${wider}")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

# dpkg-shlibdeps knows the libraries of the build machine's architecture
# only. A cross build names what its programs need of Debian 12's AArch64
# libraries: GLIBC_2.34, GLIBCXX_3.4.29 (GCC 11) and GCC_3.0 at most.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debian's changelog of the package, one entry per package version: its
# first line must name the version above (tests/deb.sh checks it).
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
execute_process(COMMAND gzip -9n -c ${changelog}
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
