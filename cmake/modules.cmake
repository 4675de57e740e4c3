# One static library per source module under core/ (lr_<name>), one test
# executable per folder under tests/ (test_<name>). Sources are globbed so a
# module only lists what it depends on.

function(lr_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A module whose sources are not written yet is a header-only interface.
  if(_src)
    add_library(lr_${name} STATIC ${_src})
    set(_vis PUBLIC)
  else()
    add_library(lr_${name} INTERFACE)
    set(_vis INTERFACE)
  endif()
  target_include_directories(lr_${name} ${_vis} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(lr_${name} ${_vis} lr_${d})
  endforeach()
  target_link_libraries(lr_${name} ${_vis} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY LR_MODULES lr_${name})
endfunction()

function(lr_test name)
  cmake_parse_arguments(T "" "" "DEPS;LIBS;LABELS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  foreach(d IN LISTS T_DEPS)
    target_link_libraries(test_${name} PRIVATE lr_${d})
  endforeach()
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    LR_CORPUS_DIR="${LR_CORPUS_DIR}" LR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "LR_CORPUS_DIR=${LR_CORPUS_DIR}" LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "LR_CORPUS_DIR=${LR_CORPUS_DIR}")
  endif()
endfunction()
