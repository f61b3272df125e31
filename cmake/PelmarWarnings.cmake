# The warnings that the product's own code is kept free of. pelmar_strict_warnings(target...)
# turns them on for the named targets; -DPELMAR_WARNINGS_AS_ERRORS=ON makes any of them fail the
# build.

option(PELMAR_WARNINGS_AS_ERRORS "Treat the warnings of the product's targets as errors" OFF)

function(pelmar_strict_warnings)
    foreach(target IN LISTS ARGN)
        if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
            target_compile_options(${target} PRIVATE
                -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                $<$<BOOL:${PELMAR_WARNINGS_AS_ERRORS}>:-Werror>)
        endif()
    endforeach()
endfunction()
