# Warnings for every target of the project; MIRA3D_WERROR makes them errors (CI).
add_library(mira3d_warnings INTERFACE)
target_compile_options(mira3d_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${MIRA3D_WERROR}>:-Werror>)
