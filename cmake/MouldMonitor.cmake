# Helpers shared by the subsystem folders.
#
# mm_library(<name> [DEPS ...]) makes a static library from every .cpp/.h in
# the calling folder (recursively), so adding a file needs no CMake edit.
function(mm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(MM_PANEL_BUILD)
    target_compile_definitions(${name} PUBLIC MM_PANEL_BUILD=1)
  endif()
endfunction()

# The tests' offscreen screen is as large as the largest panel they lay out
# for, so every box they answer lies on it (tests/support/touchcheck.h).
set(MM_TEST_QPA "offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/offscreen-screen.json")

# mm_tests(<folder> DEPS ... [SPLIT tst_a ...]) makes one QtTest executable
# per tst_*.cpp in tests/<folder>/ and registers it with CTest.  Every test
# runs offscreen in a fresh temporary program directory (see
# tests/support/testenv.h).  The programs named in SPLIT are, in a sanitizer
# build, one CTest test per test function instead, so their long tables
# share the cores and each has a time-out of its own.
function(mm_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;SPLIT" ${ARGN})
  # The sanitizers run a test five to fifteen times slower; the detection
  # tables pass 300 s there on a loaded machine.  QtTest's own limit per
  # test function (300 s by default) follows.
  set(_timeout 300)
  set(_sanitized OFF)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=(thread|address)")
    set(_timeout 900)
    set(_sanitized ON)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp)
  foreach(t ${_tests})
    get_filename_component(_n ${t} NAME_WE)
    set(_target ${folder}_${_n})
    string(REPLACE "/" "_" _target ${_target})
    add_executable(${_target} ${t} ${PROJECT_SOURCE_DIR}/tests/support/expectfailure.cpp)
    mm_link_race_checker_setup(${_target})
    target_link_libraries(${_target} PRIVATE mm_testsupport ${ARG_DEPS} Qt6::Test)
    if(_sanitized AND _n IN_LIST ARG_SPLIT)
      # The test functions as the file defines them (a table's _data
      # function runs with its own).
      file(STRINGS ${t} _defs REGEX "^void [A-Za-z0-9]+::[A-Za-z0-9]+\\(\\)$")
      list(TRANSFORM _defs REPLACE "^void [A-Za-z0-9]+::([A-Za-z0-9]+)\\(\\)$" "\\1")
      list(REMOVE_ITEM _defs initTestCase cleanupTestCase init cleanup)
      if(NOT _defs)
        message(FATAL_ERROR "${t}: no test functions found to run one by one")
      endif()
      foreach(_f ${_defs})
        mm_add_qtest(${_target}_${_f} ${_target} ${_timeout} "${folder};${ARG_LABELS}" ${_f})
      endforeach()
    else()
      mm_add_qtest(${_target} ${_target} ${_timeout} "${folder};${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# One CTest test running the QtTest program target (with the test
# functions given after the labels, or all of them).
function(mm_add_qtest name target timeout labels)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${MM_TEST_QPA};MOULDMON_TEST=1;QTEST_FUNCTION_TIMEOUT=${timeout}000"
    TIMEOUT ${timeout}
    LABELS "${labels}")
endfunction()

# In the race-checker build every test and benchmark also links
# tests/tsan/serialopencv.cpp, tests/tsan/serialqtpool.cpp and
# tests/tsan/nosessionbus.cpp (see there why).
# The bus entry is built once; the programs link its object and Qt's D-Bus
# library only (its headers would change every program's compile flags).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  add_library(mm_nosessionbus OBJECT ${PROJECT_SOURCE_DIR}/tests/tsan/nosessionbus.cpp)
  target_link_libraries(mm_nosessionbus PRIVATE Qt6::DBus)
endif()
function(mm_link_race_checker_setup target)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tsan/serialopencv.cpp
                                     ${PROJECT_SOURCE_DIR}/tests/tsan/serialqtpool.cpp
                                     $<TARGET_OBJECTS:mm_nosessionbus>)
    # Also for the programs that use no OpenCV of their own (the fuzzers).
    target_link_libraries(${target} PRIVATE opencv_core Qt6::Core $<TARGET_FILE:Qt6::DBus> ${CMAKE_DL_LIBS})
    target_compile_definitions(${target} PRIVATE MM_RACE_CHECKER=1)
  endif()
endfunction()
