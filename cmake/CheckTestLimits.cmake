# Checks that every CTest entry of a build has a time limit (a TIMEOUT above 0), so that no entry can
# hang a test run: without one, ctest waits on it for ever.
# Usage: cmake -DCTEST=<ctest> -DBUILD=<build folder> -P CheckTestLimits.cmake

execute_process(COMMAND "${CTEST}" --show-only=json-v1 WORKING_DIRECTORY "${BUILD}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${CTEST} --show-only=json-v1 in ${BUILD} ended ${code}:\n${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
set(unbounded "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${listing}" tests ${index} name)
    set(bounded FALSE)
    string(JSON property_count ERROR_VARIABLE no_properties LENGTH "${listing}" tests ${index} properties)
    if(NOT no_properties AND property_count GREATER 0)
      math(EXPR last_property "${property_count} - 1")
      foreach(property RANGE ${last_property})
        string(JSON property_name GET "${listing}" tests ${index} properties ${property} name)
        if(property_name STREQUAL "TIMEOUT")
          # ctest reads 0 as no limit.
          string(JSON seconds GET "${listing}" tests ${index} properties ${property} value)
          if(seconds GREATER 0)
            set(bounded TRUE)
          endif()
        endif()
      endforeach()
    endif()
    if(NOT bounded)
      string(APPEND unbounded "\n  ${name}")
    endif()
  endforeach()
endif()

if(unbounded)
  message(FATAL_ERROR "These CTest entries of ${BUILD} have no time limit (TIMEOUT):${unbounded}\n"
                      "Declare each through a helper of cmake/ZelTargets.cmake (zel_command_test for a command), "
                      "which gives it one.")
endif()
message(STATUS "Each of the ${count} CTest entries of ${BUILD} has a time limit.")
