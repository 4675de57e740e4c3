# One static library per source module under core/ (lr_<name>), one test
# executable per folder under tests/ (test_<name>). Sources are globbed so a
# module only lists what it depends on.

#
# A platform's own sources sit beside the portable ones: in the sub-folder
# named after the target platform (win/, linux/), as files ending in _win or
# _linux, or named in WIN32_SOURCES / LINUX_SOURCES. Only the target
# platform's are built, so a Windows implementation can live beside the Linux
# one behind the same header.

if(WIN32)
  set(LR_PLATFORM win)
  set(LR_OTHER_PLATFORMS linux)
else()
  set(LR_PLATFORM linux)
  set(LR_OTHER_PLATFORMS win)
endif()

function(lr_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;WIN32_SOURCES;LINUX_SOURCES" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB _src CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.c ${_dir}/${LR_PLATFORM}/*.cpp ${_dir}/${LR_PLATFORM}/*.c)
  foreach(other IN LISTS LR_OTHER_PLATFORMS)
    list(FILTER _src EXCLUDE REGEX "_${other}\\.c(pp)?$")
  endforeach()
  if(WIN32)
    list(TRANSFORM M_WIN32_SOURCES PREPEND ${_dir}/)
    list(APPEND _src ${M_WIN32_SOURCES})
  else()
    list(TRANSFORM M_LINUX_SOURCES PREPEND ${_dir}/)
    list(APPEND _src ${M_LINUX_SOURCES})
  endif()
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
