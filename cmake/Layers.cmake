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
