# 64-bit Windows with MinGW-w64 (posix thread model, for std::thread), tests
# run through Wine. Libraries for the target (GoogleTest, the header-only
# CLI11 and nlohmann-json) come from MIRA3D_WINDOWS_DEPS, which
# scripts/windows-deps.sh fills; the host's /usr/include is never searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRA3D_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRA3D_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRA3D_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRA3D_MINGW_TRIPLE}-windres)

if(NOT MIRA3D_WINDOWS_DEPS AND DEFINED ENV{MIRA3D_WINDOWS_DEPS})
  set(MIRA3D_WINDOWS_DEPS $ENV{MIRA3D_WINDOWS_DEPS})
endif()
# Appended: a consumer's own -DCMAKE_FIND_ROOT_PATH (an install prefix) stays.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MIRA3D_MINGW_TRIPLE} ${MIRA3D_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and thread runtimes are linked in statically: the DLL and the tools
# need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

find_program(MIRA3D_WINE NAMES wine wine64)
if(MIRA3D_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRA3D_WINE})
endif()

# Programs find the DLLs they load in their own folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
