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

# mm_tests(<folder> DEPS ...) makes one QtTest executable per tst_*.cpp in
# tests/<folder>/ and registers it with CTest.  Every test runs offscreen in
# a fresh temporary program directory (see tests/support/testenv.h).
function(mm_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  # The sanitizers run a test five to fifteen times slower; the detection
  # tables pass 300 s there on a loaded machine.  QtTest's own limit per
  # test function (300 s by default) follows.
  set(_timeout 300)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=(thread|address)")
    set(_timeout 900)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp)
  foreach(t ${_tests})
    get_filename_component(_n ${t} NAME_WE)
    set(_target ${folder}_${_n})
    string(REPLACE "/" "_" _target ${_target})
    add_executable(${_target} ${t} ${PROJECT_SOURCE_DIR}/tests/support/expectfailure.cpp)
    mm_link_race_checker_setup(${_target})
    target_link_libraries(${_target} PRIVATE mm_testsupport ${ARG_DEPS} Qt6::Test)
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=${MM_TEST_QPA};MOULDMON_TEST=1;QTEST_FUNCTION_TIMEOUT=${_timeout}000"
      TIMEOUT ${_timeout}
      LABELS "${folder};${ARG_LABELS}")
  endforeach()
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
