# The release build's profile options (cmake/PgoFlags.cmake) on a small program, as ctest's
# PgoProfile.MovedAndStale runs it: cmake -DCXX=... -DWORK=DIR -P profile_test.cmake
#  - counts made by an instrumented build in one folder are found by the build in another (the
#    release build and its training build are two folders);
#  - once the source has changed since training the build still succeeds (a developer's edit after
#    the profile was made), and so does a file the training never compiled.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PgoFlags.cmake)
if(NOT CXX OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DCXX=COMPILER -DWORK=DIR -P profile_test.cmake")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src" "${WORK}/train/obj" "${WORK}/use/obj")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

set(program "int pick(int x) { return x % 3 == 0 ? x * 2 : x + 1; }
int main(int argc, char**) { long s = 0; for (int i = 0; i < 100000; ++i) s += pick(i + argc); return s == 42; }
")
file(WRITE "${WORK}/src/main.cpp" "${program}")

runner_pgo_generate_options(generate "${WORK}/counts" "${WORK}/train")
run("the instrumented compile" ${CMAKE_COMMAND} -E chdir "${WORK}/train"
    ${CXX} -O2 ${generate} -c ../src/main.cpp -o obj/main.cpp.o)
run("the instrumented link" ${CMAKE_COMMAND} -E chdir "${WORK}/train"
    ${CXX} ${generate} obj/main.cpp.o -o trained)
run("the training run" "${WORK}/train/trained")

runner_pgo_use_options(use "${WORK}/counts" "${WORK}/use")
# The options quiet a missing profile; here it must be there.
run("the compile with the profile from another folder" ${CMAKE_COMMAND} -E chdir "${WORK}/use"
    ${CXX} -O2 ${use} -Werror=missing-profile -c ../src/main.cpp -o obj/main.cpp.o)

string(REPLACE "x * 2" "(x > 5 ? x * 3 : x)" edited "${program}")
file(WRITE "${WORK}/src/main.cpp" "${edited}")
run("the compile of an edited source with the old profile" ${CMAKE_COMMAND} -E chdir "${WORK}/use"
    ${CXX} -O2 ${use} -Werror -c ../src/main.cpp -o obj/main.cpp.o)
file(WRITE "${WORK}/src/new.cpp" "int fresh(int x) { return x > 0 ? x : -x; }\n")
run("the compile of a file without counts" ${CMAKE_COMMAND} -E chdir "${WORK}/use"
    ${CXX} -O2 ${use} -Werror -c ../src/new.cpp -o obj/new.cpp.o)
