# A cross build with one of Debian's cross compilers (g++-TRIPLET), its programs run under
# qemu-user with the cross libraries as their root, so that CTest, test discovery and custom
# commands can run what the build makes. The including file sets VORNIC_CROSS_TRIPLET (e.g.
# aarch64-linux-gnu) and VORNIC_CROSS_PROCESSOR (e.g. aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VORNIC_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VORNIC_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORNIC_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VORNIC_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${VORNIC_CROSS_PROCESSOR} -L /usr/${VORNIC_CROSS_TRIPLET})
