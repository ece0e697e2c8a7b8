# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# The target binaries run here only through user-mode qemu, which ctest
# puts in front of every test program and the build in front of the program
# that writes constants.txt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu)

# Libraries and headers come from the target's tree only, tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The baseline of every AArch64 processor, NEON and fused multiply-add
# included; "native" would describe the build machine.
set(ZAVRIX_ARCH "armv8-a" CACHE STRING
    "Processor to build for, passed as -march= (armv8-a: any AArch64)")
