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

# vel_add_test(NAME name SOURCES ... LIBS ... [GUI] [ENV k=v ...] [TIMEOUT s])
# Registers one Qt Test executable with ctest. GUI tests need a display; the
# test script runs ctest under xvfb-run, so they only get a hint for the platform.
function(vel_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    vel_target_defaults(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        VEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
        VEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(env "QT_QPA_PLATFORM=offscreen" ${T_ENV})
    if(T_GUI)
        set(env ${T_ENV})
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
