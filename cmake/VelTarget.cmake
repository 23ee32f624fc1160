# Compiler settings shared by every target of the project.
function(vel_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII
        QT_NO_CAST_TO_ASCII
        QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_URL_CAST_FROM_STRING
        QT_NO_KEYWORDS)
endfunction()

# A test that skips a case is reported as skipped, not passed; where every
# test must run (VEL_REQUIRE_ALL_TESTS, on in CI) a skip fails it.
function(vel_mark_skips test)
    if(VEL_REQUIRE_ALL_TESTS)
        set_tests_properties(${test} PROPERTIES FAIL_REGULAR_EXPRESSION "SKIP   : ")
    else()
        set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP   : ")
    endif()
endfunction()

# The command that runs a window test: in a private session bus, so that the
# desktop's keyring (or its absence) never decides what a test sees.
set(VEL_PRIVATE_BUS dbus-run-session --config-file=${PROJECT_SOURCE_DIR}/tests/support/private-session-bus.conf --)

# vel_add_test(NAME name SOURCES ... LIBS ... [GUI] [ENV k=v ...] [TIMEOUT s])
# Registers one Qt Test executable with ctest. GUI tests need a display; the
# test script runs ctest under xvfb-run, so they only get a hint for the
# platform, and run in a private session bus.
function(vel_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    vel_target_defaults(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        VEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        VEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    if(T_GUI)
        add_test(NAME ${T_NAME} COMMAND ${VEL_PRIVATE_BUS} $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    vel_mark_skips(${T_NAME})
    # A test that fails fatally says where; Qt's stack dump through gdb can
    # hang on the browser engine's threads until the timeout.
    set(env "QTEST_DISABLE_STACK_DUMP=1" "QT_QPA_PLATFORM=offscreen" ${T_ENV})
    if(T_GUI)
        set(env "QTEST_DISABLE_STACK_DUMP=1" ${T_ENV})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(T_GUI)
        # Windows on one display take each other's focus: one at a time.
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK display)
    endif()
endfunction()
