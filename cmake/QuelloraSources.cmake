# quellora_library(NAME SOURCES files... LIBRARIES libs...): a static library
# of the named sources of the calling folder, with src/ as its include root.
function(quellora_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_LIBRARIES})
endfunction()

# quellora_test_executable(NAME [SERIAL] SOURCES files... LIBRARIES libs...):
# one GoogleTest binary, its tests registered one by one; SERIAL ones run
# alone (they keep real-time pace).
function(quellora_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/sanitizer_defaults.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_compile_definitions(${name} PRIVATE
    QUELLORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    QUELLORA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# quellora_program(NAME LIB): the executable built from main.cpp beside the
# calling CMakeLists.txt, once that file exists.
function(quellora_program name lib)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${lib})
  endif()
endfunction()
