# Build conventions shared by every folder: warnings, sanitizers, and the
# helpers that declare libraries, tests, benchmarks and fuzz targets.

add_compile_options(-Wall -Wextra)
# Everything is built position-independent; without this GCC treats every
# global function as replaceable at load time and will neither inline nor
# call directly a library's own functions across their definitions. Nobody
# interposes the suite's symbols, so the compiler may.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-semantic-interposition)
endif()
# Qt's lower-case keywords (slots, signals, emit) are macros that clash with
# ordinary names in the model and the class library; Q_SLOTS and friends stay.
add_compile_definitions(QT_NO_KEYWORDS)

if(KW_SANITIZE AND KW_TSAN)
  message(FATAL_ERROR "KW_SANITIZE and KW_TSAN cannot be combined")
endif()
if(KW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KW_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kw_add_library(<name> [SHARED|STATIC] SOURCES ... [DEPS ...])
# A library whose folder has no code yet is an INTERFACE library, so every
# target of the design can be named before its issue lands.
function(kw_add_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# kw_add_test(<name> SOURCES ... [LIBS ...] [QT])
# QT: the test gets a main that creates a QApplication (offscreen in CI).
function(kw_add_test name)
  if(NOT KW_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kw_test_qt_main GTest::gmock Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kw_add_bench(<name> SOURCES ... [LIBS ...])
function(kw_add_bench name)
  if(NOT KW_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# kw_add_fuzz(<name> SOURCES ... [LIBS ...]); its seed corpus is fuzz/corpus/<name>/.
function(kw_add_fuzz name)
  if(NOT KW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# kw_whole_archive(<shared target> <static libs>...): a deliverable that
# holds every object of the static libraries it is made of. The parts depend
# on each other, so the archives are named with raw linker flags rather than
# CMake's link feature, which refuses a library seen both ways.
function(kw_whole_archive target)
  foreach(lib ${ARGN})
    get_target_property(kind ${lib} TYPE)
    if(NOT kind STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${target} PRIVATE
        -Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive)
      add_dependencies(${target} ${lib})
    endif()
    target_link_libraries(${target} PUBLIC ${lib})
  endforeach()
endfunction()

# kw_add_deliverable(<name> PARTS <static libs>...): a shared library made of
# the static libraries of its folders. Until one of them has code there is
# nothing to link, and the deliverable is not declared yet.
function(kw_add_deliverable name)
  cmake_parse_arguments(ARG "" "" "PARTS" ${ARGN})
  set(has_code OFF)
  foreach(lib ${ARG_PARTS})
    get_target_property(kind ${lib} TYPE)
    if(NOT kind STREQUAL "INTERFACE_LIBRARY")
      set(has_code ON)
    endif()
  endforeach()
  if(NOT has_code)
    return()
  endif()
  # A shared library needs one source of its own; its code comes from the parts.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_library.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// ${name} is made of its parts' objects.\n")
  add_library(${name} SHARED ${stub})
  kw_whole_archive(${name} ${ARG_PARTS})
endfunction()
