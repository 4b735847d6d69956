# 64-bit Arm, little-endian, char unsigned.
set(VORNIC_CROSS_TRIPLET aarch64-linux-gnu)
set(VORNIC_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
