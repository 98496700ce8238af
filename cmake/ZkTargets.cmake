# One helper per kind of target. Every source folder is a static library; the repository
# root is the include root ("devicelib/nodes/CommuNode.h"). Source lists are explicit.

# ZK_UNITY: a library's own sources compile in batches of ZK_UNITY_BATCH, each batch one
# translation unit that includes its sources by their path from the repository root. Most of a
# unit here is Qt's and the standard library's templates, compiled once per batch instead of once
# per file. CMake's own unity build names the sources by absolute path, which would tie the
# compiler cache to one clone's folder; these batches hold no absolute path.
option(ZK_UNITY "Compile each library's sources in batches" ON)
set(ZK_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# zk_unity_sources(<name> <out var> <sources...>): the sources to compile, with the library's own
# .cpp files replaced by their batches (and kept in the target as headers for the IDE).
# Generated files (moc, rcc) stay apart: rcc output defines the same file-local names in every file.
function(zk_unity_sources name out)
  set(result "")
  set(batched "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    get_source_file_property(generated ${abs} GENERATED)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(ZK_UNITY AND src MATCHES "\\.cpp$" AND NOT generated AND NOT rel MATCHES "^\\.\\.")
      list(APPEND batched ${rel})
      set_source_files_properties(${abs} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    list(APPEND result ${src})
  endforeach()
  list(LENGTH batched count)
  set(index 0)
  set(part 0)
  set(body "")
  foreach(rel IN LISTS batched)
    string(APPEND body "#include \"${rel}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR left "${index} % ${ZK_UNITY_BATCH}")
    if(left EQUAL 0 OR index EQUAL count)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${part}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "// Generated: one translation unit for these sources.\n${body}")
      list(APPEND result ${unit})
      set(body "")
      math(EXPR part "${part} + 1")
    endif()
  endforeach()
  # A library that lost sources leaves no unit of its old batching behind.
  file(GLOB old_units ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_*.cpp)
  foreach(unit IN LISTS old_units)
    if(NOT unit IN_LIST result)
      file(REMOVE ${unit})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# zk_add_library(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...])
# DEPENDS are linked publicly: they are the arrows between the folders.
function(zk_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  zk_unity_sources(${name} sources ${L_SOURCES})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE_DEPENDS})
  set(ZK_PCH_LIBRARIES "${ZK_PCH_LIBRARIES};${name}" CACHE INTERNAL "")
endfunction()

# zk_add_function_family(<name> SOURCES ... [DEPENDS ...])
# A function family sits on the device project, the tasks and the application API;
# it never links the main-window library.
function(zk_add_function_family name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPENDS" ${ARGN})
  zk_add_library(${name} SOURCES ${F_SOURCES} DEPENDS zk_device zk_tasks zk_appapi zk_widgets ${F_DEPENDS})
endfunction()

# zk_test_path(<out> <absolute path>): the path as a test sees it from its working directory
# (its folder in the build tree). Compile lines then hold no clone-specific absolute path and
# the compiler cache serves every clone.
function(zk_test_path out abs)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${abs})
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# zk_add_test(<name> SOURCES ... LIBS ... [ASAN] [TSAN] [GUI] [TIMEOUT s] [COST s] [SHARDS n] [ARGS ...])
# Every test sees ZK_SHOT_DIR, the folder its pictures for a look by eye go to (build/gallery).
# ASAN / TSAN mark tests that also run in the sanitizer builds; in such a build only
# those tests are created, so the sanitizer folders stay small. Mark a suite only where it
# exercises threads, parsers or the drive layer; suites that only draw widgets stay plain.
# COST is the suite's usual length in seconds: a fresh clone has no timing history, and CTest
# then starts the long suites first only if told, instead of finding them last in the queue.
# SHARDS n registers the suite n times (name/1 ... name/n), each seeing ZK_TEST_SHARD=i/n;
# a long data table takes every n-th row (tests/support/TestShard.h), so it runs side by side.
# ARGS go to the test program (e.g. the test functions the registered run is limited to).
set(ZK_SANITIZE_TARGETS "" CACHE INTERNAL "")
function(zk_add_test name)
  cmake_parse_arguments(T "ASAN;TSAN;GUI" "TIMEOUT;COST;SHARDS" "SOURCES;LIBS;ARGS" ${ARGN})
  if(ZK_FUZZ)
    return()
  endif()
  if(ZK_SANITIZE STREQUAL "address" AND NOT T_ASAN)
    return()
  endif()
  if(ZK_SANITIZE STREQUAL "thread" AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  zk_test_path(shots ${CMAKE_BINARY_DIR}/gallery)
  target_compile_definitions(${name} PRIVATE ZK_SHOT_DIR="${shots}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  set(ZK_PCH_TESTS "${ZK_PCH_TESTS};${name}" CACHE INTERNAL "")
  set(env "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;ZK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ZK_SAMPLE_DATABASE=${PROJECT_SOURCE_DIR}/resources/Database")
  if(ZK_SANITIZE STREQUAL "address")
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  elseif(ZK_SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  else()
    # A long data table is one test function: QtTest's own watchdog (300 s) must not end it
    # before the suite's bound does.
    list(APPEND env "QTEST_FUNCTION_TIMEOUT=${T_TIMEOUT}000")
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  if(T_SHARDS)
    foreach(i RANGE 1 ${T_SHARDS})
      add_test(NAME ${name}/${i} COMMAND ${name} ${T_ARGS})
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${env};ZK_TEST_SHARD=${i}/${T_SHARDS}"
                           TIMEOUT ${T_TIMEOUT} COST ${T_COST})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} COST ${T_COST})
  endif()
  if(ZK_SANITIZE)
    set(ZK_SANITIZE_TARGETS "${ZK_SANITIZE_TARGETS};${name}" CACHE INTERNAL "")
  endif()
endfunction()

# zk_add_fuzzer(<name> SOURCES ... LIBS ...): built only with ZK_FUZZ (clang).
function(zk_add_fuzzer name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZK_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  set(ZK_SANITIZE_TARGETS "${ZK_SANITIZE_TARGETS};${name}" CACHE INTERNAL "")
endfunction()

# zk_add_bench(<name> SOURCES ... LIBS ...): Google Benchmark, run on demand.
function(zk_add_bench name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${T_LIBS})
  target_compile_definitions(${name} PRIVATE ZK_SAMPLE_DATABASE_DIR="${PROJECT_SOURCE_DIR}/resources/Database"
                                             ZK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
endfunction()
