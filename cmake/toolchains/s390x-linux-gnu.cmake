# 64-bit IBM Z: big-endian, char unsigned.
set(VORNIC_CROSS_TRIPLET s390x-linux-gnu)
set(VORNIC_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
