# orvanel_folder_headers(TARGET FOLDER): TARGET and whatever links it may
# include FOLDER's headers as "FOLDER/name.h", and no other folder's.
#
# The sources name headers from the top of the tree ("pc/screen.h"), so the
# top folder itself cannot be an include directory: it would open every
# folder to every target. Instead each folder gets an include directory of
# its own in the build tree, holding one link, FOLDER, to the folder. A
# target reaches a folder's headers only by linking a library of it, so a
# missing link, or an arrow pointing up the layers, fails to compile.
function(orvanel_folder_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# orvanel_layer_check(TARGET REACHES header... NOT header...): tests that
# compile a file including each header with TARGET's include directories
# (its own and those of what it links): those after REACHES must compile,
# those after NOT must not be found. The first hold the second to account:
# a NOT that passed only because nothing could be found would fail its
# REACHES.
function(orvanel_layer_check target)
  if(NOT ORVANEL_TESTS OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(L "" "" "REACHES;NOT" ${ARGN})
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(flags "-I$<JOIN:${includes},$<SEMICOLON>-I>")
  foreach(kind REACHES NOT)
    foreach(header ${L_${kind}})
      string(MAKE_C_IDENTIFIER "${header}" id)
      set(source ${PROJECT_BINARY_DIR}/layers/${target}_${id}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
      set(name "Layers.${target}_${kind}_${header}")
      add_test(NAME ${name}
        COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only ${source} ${flags}
        COMMAND_EXPAND_LISTS)
      if(kind STREQUAL "NOT")
        # The header itself not found (gcc, clang), not one it includes.
        set_tests_properties(${name} PROPERTIES
          PASS_REGULAR_EXPRESSION "${header}: No such file or directory;'${header}' file not found")
      endif()
    endforeach()
  endforeach()
endfunction()
