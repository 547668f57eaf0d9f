# The fuzz targets, defined once for both ways of building them:
#   MODE libfuzzer  clang with libFuzzer and the sanitizers (fuzz/CMakeLists.txt)
#   MODE replay     any compiler, with a main that replays files and folders;
#                   the checked-in corpus then runs as an ordinary test
# Targets whose pieces this configuration does not build (the JSON form needs
# the tools' code, the host messages the simulated host) are left out.

set(MIRA3D_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# A second code set for a thread, the platform's way (also the thread tests').
set(MIRA3D_CODE_SETS ${MIRA3D_PLATFORM_DIR}/ThreadCodeSet.cpp)

function(mira3d_add_fuzz_target name mode suffix)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;DEFS" ${ARGN})
  set(target ${name}${suffix})
  add_executable(${target} ${F_SOURCES})
  target_include_directories(${target} PRIVATE ${MIRA3D_FUZZ_DIR})
  target_compile_definitions(${target} PRIVATE ${F_DEFS})
  target_link_libraries(${target} PRIVATE ${F_LIBS} mira3d_warnings)
  if(mode STREQUAL "libfuzzer")
    target_link_libraries(${target} PRIVATE mira3d_fuzz_flags)
    set(runner ${target} -runs=0)
  else()
    target_sources(${target} PRIVATE ${MIRA3D_FUZZ_DIR}/ReplayMain.cpp)
    set(runner ${target})
  endif()
  # Ignored where testing is not enabled.
  add_test(NAME fuzz_corpus.${target} COMMAND ${runner} ${MIRA3D_FUZZ_DIR}/corpus/${F_CORPUS})
  set_property(GLOBAL APPEND PROPERTY MIRA3D_FUZZ_TARGETS ${target})
endfunction()

function(mira3d_add_fuzz_targets mode suffix)
  mira3d_add_fuzz_target(fuzz_block_read ${mode} "${suffix}" CORPUS block_read
    SOURCES ${MIRA3D_FUZZ_DIR}/BlockReadFuzzer.cpp LIBS mira3d_static)
  mira3d_add_fuzz_target(fuzz_string_fields ${mode} "${suffix}" CORPUS string_fields
    SOURCES ${MIRA3D_FUZZ_DIR}/StringFieldFuzzer.cpp ${MIRA3D_FUZZ_DIR}/${MIRA3D_CODE_SETS} LIBS mira3d_static)
  mira3d_add_fuzz_target(fuzz_builder_visitor ${mode} "${suffix}" CORPUS builder_visitor
    SOURCES ${MIRA3D_FUZZ_DIR}/BuilderVisitorFuzzer.cpp LIBS mira3d_static)
  if(MIRA3D_WITH_ATTRTOOLS)
    # Through the shared module only, as the tools use it.
    mira3d_add_fuzz_target(fuzz_json_reader ${mode} "${suffix}" CORPUS json_reader
      SOURCES ${MIRA3D_FUZZ_DIR}/JsonReaderFuzzer.cpp LIBS attrtools)
  endif()
  if(MIRA3D_WITH_SIMHOST)
    mira3d_add_fuzz_target(fuzz_host_messages ${mode} "${suffix}" CORPUS host_messages
      SOURCES ${MIRA3D_FUZZ_DIR}/HostMessageFuzzer.cpp
      LIBS simhost_platform simhost
      DEFS MIRA3D_MODULE_PATH="$<TARGET_FILE:Mira3DAppAttribute>")
    add_dependencies(fuzz_host_messages${suffix} Mira3DAppAttribute)
  endif()
endfunction()
