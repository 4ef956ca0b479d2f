# tpx_add_test(<name> SOURCES ... LIBS ... [GUI])
# One Qt Test executable per call. Tests without GUI run on the offscreen platform;
# GUI tests use the display that the test command provides (xvfb-run).
function(tpx_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env "TPX_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data" "TPX_BIN_DIR=${TPX_BIN_DIR}")
  if(TPX_SANITIZE)
    # System libraries (D-Bus, fontconfig) keep allocations for the process lifetime.
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  if(NOT T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  if(T_GUI)
    # One display, one active window: GUI tests that wait for focus cannot share it.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK tpx_display)
  endif()
endfunction()
