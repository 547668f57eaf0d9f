# Warnings for every target of the project; MIRA3D_WERROR makes them errors (CI).
add_library(mira3d_warnings INTERFACE)
target_compile_options(mira3d_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${MIRA3D_WERROR}>:-Werror>)
# GCC 12 reports -Wrestrict inside libstdc++'s string code at -O2 where
# nothing overlaps (GCC bug 105329), and -Wstringop-overread where an inlined
# string literal meets the heap branch of CString's copy that its length never
# takes; keep them from failing optimised builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mira3d_warnings INTERFACE -Wno-restrict -Wno-stringop-overread)
endif()
